// A strip chart in braille cells: each cell holds 2 x 4 dots, so a chart of
// W x H cells plots 2W time columns by 4H value rows. A column's value is the
// last sample in its time slice; each is joined to the column with a value
// before it by a vertical run of dots, except across a gap (logging off).
// Pure: points in, one UTF-8 string per cell row out (an empty cell a blank).
#pragma once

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

}  // namespace ecm::ecmlog
