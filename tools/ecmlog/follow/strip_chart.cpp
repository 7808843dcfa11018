#include "follow/strip_chart.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace ecm::ecmlog {

namespace {

// The bits of dots `first` to `last` (0-3 from the top) of one side of a cell.
std::uint8_t runBits(int x, int first, int last) {
    static constexpr auto kRuns = [] {
        std::array<std::array<std::array<std::uint8_t, 4>, 4>, 2> runs{};
        // Each dot's bit in U+2800's pattern, left side and right, from the top.
        constexpr std::uint8_t kSides[2][4] = {{0x01, 0x02, 0x04, 0x40}, {0x08, 0x10, 0x20, 0x80}};
        for (int side = 0; side < 2; ++side)
            for (int from = 0; from < 4; ++from)
                for (int to = from; to < 4; ++to)
                    for (int y = from; y <= to; ++y) runs[side][from][to] |= kSides[side][y];
        return runs;
    }();
    return kRuns[static_cast<std::size_t>(x)][static_cast<std::size_t>(first)]
                [static_cast<std::size_t>(last)];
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

void ChartColumns::add(const ChartPoint& point) {
    if (!std::isfinite(point.value)) return;
    low_ = any_ ? std::min(low_, point.value) : point.value;
    high_ = any_ ? std::max(high_, point.value) : point.value;
    any_ = true;
    const int column = columnOf(point.time);
    if (column < 0) return;
    DotColumn& placed = columns_[static_cast<std::size_t>(column)];
    if (point.afterGap) placed.gapBefore = true;
    placed.value = point.value;
    placed.hasValue = true;
}

// Every column's dot, joined to the one before it by a vertical run, unless a
// gap lies between.
std::vector<std::string> drawDotColumns(const std::vector<DotColumn>& columns,
                                        const ChartFrame& frame) {
    if (frame.width <= 0 || frame.height <= 0) return {};
    const int rows = 4 * frame.height;
    const auto cellsWide = static_cast<std::size_t>(frame.width);
    std::vector<std::uint8_t> cells(cellsWide * static_cast<std::size_t>(frame.height));
    int lastY = kNone;  // of the last column with a value, since any gap
    for (std::size_t at = 0; at < columns.size() && at / 2 < cellsWide; ++at) {
        const DotColumn& column = columns[at];
        if (column.gapBefore) lastY = kNone;
        if (!column.hasValue) continue;
        const int y = dotRowOf(column.value, frame, rows);
        const int from = lastY == kNone ? y : std::min(y, lastY);
        const int to = lastY == kNone ? y : std::max(y, lastY);
        // The run's dots a cell at a time: the part of it in each cell row.
        for (int cellRow = from / 4; cellRow <= to / 4; ++cellRow) {
            const int first = std::max(from, 4 * cellRow) % 4,
                      last = std::min(to, 4 * cellRow + 3) % 4;
            cells[static_cast<std::size_t>(cellRow) * cellsWide + at / 2] |=
                runBits(static_cast<int>(at % 2), first, last);
        }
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
