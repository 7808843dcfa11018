// A strip chart in braille cells: each cell holds 2 x 4 dots, so a chart of
// W x H cells plots 2W time columns by 4H value rows. A column's value is the
// last sample in its time slice; each is joined to the column with a value
// before it by a vertical run of dots, except across a gap (logging off).
// Pure: points in (a list, or one at a time in time order as follow takes
// them from its samples), one UTF-8 string per cell row out (an empty cell a
// blank).
#pragma once

#include <algorithm>
#include <cmath>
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

// A chart's points taken one at a time, in time order, without a list: what
// each dot column keeps (its slice's last finite value, and whether one of
// them came after a gap) and the least and greatest finite value, so the
// range is known before the dots are placed. Drawn as brailleChart draws the
// same points.
class ChartColumns {
  public:
    // The frame's edges in time and its width place the points.
    explicit ChartColumns(const ChartFrame& frame);
    // Inline: a chart of a ten-minute window takes thousands a screen.
    void add(const ChartPoint& point) {
        if (!std::isfinite(point.value)) return;
        low_ = any_ ? std::min(low_, point.value) : point.value;
        high_ = any_ ? std::max(high_, point.value) : point.value;
        any_ = true;
        if (count_ == 0 || !(span_ > 0) || point.time < firstTime_ || point.time > lastTime_)
            return;
        const int x =
            std::min(count_ - 1, static_cast<int>((point.time - firstTime_) / span_ * count_));
        Column& column = columns_[static_cast<std::size_t>(x)];
        if (point.afterGap) column.gapBefore = true;
        column.value = point.value;
        column.hasValue = true;
    }
    // The finite values' least and greatest; none before one came.
    std::optional<ValueRange> extent() const {
        return any_ ? std::optional<ValueRange>(ValueRange{low_, high_}) : std::nullopt;
    }
    // The rows of cells with the frame's bottom, top and height.
    std::vector<std::string> draw(const ChartFrame& frame) const;

  private:
    struct Column {
        double value = 0;
        bool hasValue = false;
        bool gapBefore = false;
    };
    double firstTime_, lastTime_, span_;
    int count_;  // dot columns
    std::vector<Column> columns_;
    bool any_ = false;
    double low_ = 0, high_ = 0;
};

}  // namespace ecm::ecmlog
