#include "follow/strip_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace ecm::ecmlog {

namespace {

// The bit of braille dot (x 0-1, y 0-3 from the top) in U+2800's pattern.
std::uint8_t dotBit(int x, int y) {
    static constexpr std::uint8_t kLeft[] = {0x01, 0x02, 0x04, 0x40};
    static constexpr std::uint8_t kRight[] = {0x08, 0x10, 0x20, 0x80};
    return x == 0 ? kLeft[y] : kRight[y];
}

void appendBraille(std::string& out, std::uint8_t pattern) {
    if (pattern == 0) {
        out += ' ';  // a blank reads better than the empty braille cell
        return;
    }
    const unsigned code = 0x2800u + pattern;  // three bytes in UTF-8
    const char bytes[] = {static_cast<char>(0xE0 | (code >> 12)),
                          static_cast<char>(0x80 | ((code >> 6) & 0x3F)),
                          static_cast<char>(0x80 | (code & 0x3F))};
    out.append(bytes, sizeof bytes);
}

constexpr int kNone = -1;  // a dot row for no value

// A value's dot row, from the top, in a frame of `rows` dot rows.
int dotRowOf(double value, const ChartFrame& frame, int rows) {
    const double height = frame.high - frame.low;
    const double share = height > 0 ? (value - frame.low) / height : 0.5;
    return rows - 1 - std::clamp(static_cast<int>(std::lround(share * (rows - 1))), 0, rows - 1);
}

}  // namespace

ChartColumns::ChartColumns(const ChartFrame& frame)
    : firstTime_(frame.firstTime),
      lastTime_(frame.lastTime),
      span_(frame.lastTime - frame.firstTime),
      count_(std::max(0, 2 * frame.width)),
      columns_(static_cast<std::size_t>(count_)) {}

// Every column's dot, joined to the one before it by a vertical run, unless a
// gap lies between.
std::vector<std::string> ChartColumns::draw(const ChartFrame& frame) const {
    if (frame.width <= 0 || frame.height <= 0) return {};
    const int rows = 4 * frame.height;
    const auto cellsWide = static_cast<std::size_t>(frame.width);
    std::vector<std::uint8_t> cells(cellsWide * static_cast<std::size_t>(frame.height));
    int lastY = kNone;  // of the last column with a value, since any gap
    for (std::size_t at = 0; at < columns_.size() && at / 2 < cellsWide; ++at) {
        const Column& column = columns_[at];
        if (column.gapBefore) lastY = kNone;
        if (!column.hasValue) continue;
        const int y = dotRowOf(column.value, frame, rows);
        const int from = lastY == kNone ? y : std::min(y, lastY);
        const int to = lastY == kNone ? y : std::max(y, lastY);
        for (int dot = from; dot <= to; ++dot)
            cells[static_cast<std::size_t>(dot / 4) * cellsWide + at / 2] |=
                dotBit(static_cast<int>(at % 2), dot % 4);
        lastY = y;
    }
    std::vector<std::string> out(static_cast<std::size_t>(frame.height));
    for (std::size_t row = 0; row < out.size(); ++row) {
        out[row].reserve(3 * cellsWide);  // a braille cell's UTF-8
        for (std::size_t cell = 0; cell < cellsWide; ++cell)
            appendBraille(out[row], cells[row * cellsWide + cell]);
    }
    return out;
}

std::vector<std::string> brailleChart(const std::vector<ChartPoint>& points,
                                      const ChartFrame& frame) {
    if (frame.width <= 0 || frame.height <= 0) return {};
    ChartColumns columns(frame);
    for (const ChartPoint& point : points) columns.add(point);
    return columns.draw(frame);
}

ValueRange chartRange(const std::optional<ValueRange>& extent) {
    if (!extent) return ValueRange{};
    if (extent->high == extent->low) return ValueRange{extent->low - 1, extent->high + 1};
    return *extent;
}

ValueRange chartRange(const std::vector<ChartPoint>& points) {
    ChartColumns values(ChartFrame{});
    for (const ChartPoint& point : points) values.add(point);
    return chartRange(values.extent());
}

}  // namespace ecm::ecmlog
