// A strip chart in braille cells: each cell holds 2 x 4 dots, so a chart of
// W x H cells plots 2W time columns by 4H value rows. A column's value is the
// last sample in its time slice; each is joined to the column with a value
// before it by a vertical run of dots, except across a gap (logging off).
// Pure: points in (a list, or one at a time), or each dot column's value as
// follow finds it in its samples; one UTF-8 string per cell row out (an empty
// cell a blank).
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace ecm::ecmlog {

struct ChartPoint {
    double time = 0;
    double value = 0;
    bool afterGap = false;
};

struct ChartFrame {
    double firstTime = 0, lastTime = 0;  // left and right edges
    double low = 0, high = 0;            // bottom and top
    int width = 0, height = 0;           // in cells
};

std::vector<std::string> brailleChart(const std::vector<ChartPoint>& points,
                                      const ChartFrame& frame);

// The bottom and top for a chart of these values: their least and greatest,
// widened where they are one value so the line sits in the middle.
struct ValueRange {
    double low = 0, high = 1;
};
ValueRange chartRange(const std::vector<ChartPoint>& points);
// The same from the values' least and greatest (none: no finite value).
ValueRange chartRange(const std::optional<ValueRange>& extent);

// What a dot column shows: its slice's last finite value (if it has one),
// and whether one of its points came after a gap.
struct DotColumn {
    double value = 0;
    bool hasValue = false;
    bool gapBefore = false;
};
// The rows of cells of a frame's 2 x width dot columns, with its bottom, top
// and height: each column's dot joined to the one before by a vertical run.
std::vector<std::string> drawDotColumns(const std::vector<DotColumn>& columns,
                                        const ChartFrame& frame);

// A chart's points taken one at a time, in time order, without a list: what
// each dot column keeps (its slice's last finite value, and whether one of
// them came after a gap) and the least and greatest finite value, so the
// range is known before the dots are placed. Drawn as brailleChart draws the
// same points.
class ChartColumns {
  public:
    // The frame's edges in time and its width place the points.
    explicit ChartColumns(const ChartFrame& frame);
    // The dot column `time` falls in, -1 outside the frame: the same in every
    // chart of the frame, so a screen of several charts places each time once.
    int columnOf(double time) const {
        if (count_ == 0 || !(span_ > 0) || time < firstTime_ || time > lastTime_) return -1;
        return std::min(count_ - 1, static_cast<int>((time - firstTime_) / span_ * count_));
    }
    void add(const ChartPoint& point);
    // The finite values' least and greatest; none before one came.
    std::optional<ValueRange> extent() const {
        return any_ ? std::optional<ValueRange>(ValueRange{low_, high_}) : std::nullopt;
    }
    // The rows of cells with the frame's bottom, top and height.
    std::vector<std::string> draw(const ChartFrame& frame) const {
        return drawDotColumns(columns_, frame);
    }

  private:
    double firstTime_, lastTime_, span_;
    int count_;  // dot columns
    std::vector<DotColumn> columns_;
    bool any_ = false;
    double low_ = 0, high_ = 0;
};

}  // namespace ecm::ecmlog
