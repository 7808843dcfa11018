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
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
}

constexpr int kNone = -1;  // a dot row for no value

// Each dot column's dot row (of the last point in its slice), and whether a
// gap comes before it.
struct DotColumns {
    std::vector<int> dotRow;
    std::vector<bool> gapBefore;
};

DotColumns dotColumns(const std::vector<ChartPoint>& points, const ChartFrame& frame) {
    const int columns = 2 * frame.width;
    const int rows = 4 * frame.height;
    const double span = frame.lastTime - frame.firstTime;
    const double height = frame.high - frame.low;
    DotColumns dots{std::vector<int>(static_cast<std::size_t>(columns), kNone),
                    std::vector<bool>(static_cast<std::size_t>(columns), false)};
    for (const ChartPoint& point : points) {
        if (!(span > 0) || point.time < frame.firstTime || point.time > frame.lastTime ||
            !std::isfinite(point.value))
            continue;
        const int x = std::min(columns - 1,
                               static_cast<int>((point.time - frame.firstTime) / span * columns));
        const double share = height > 0 ? (point.value - frame.low) / height : 0.5;
        const int y =
            rows - 1 - std::clamp(static_cast<int>(std::lround(share * (rows - 1))), 0, rows - 1);
        const auto at = static_cast<std::size_t>(x);
        if (point.afterGap) dots.gapBefore[at] = true;
        dots.dotRow[at] = y;
    }
    return dots;
}

// The dots of each cell: every column's dot, joined to the one before it by a
// vertical run, unless a gap lies between.
std::vector<std::vector<std::uint8_t>> cellPatterns(const DotColumns& dots,
                                                    const ChartFrame& frame) {
    std::vector<std::vector<std::uint8_t>> cells(
        static_cast<std::size_t>(frame.height),
        std::vector<std::uint8_t>(static_cast<std::size_t>(frame.width)));
    const auto setDot = [&cells](int x, int y) {
        cells[static_cast<std::size_t>(y / 4)][static_cast<std::size_t>(x / 2)] |=
            dotBit(x % 2, y % 4);
    };
    int lastY = kNone;  // of the last column with a value, since any gap
    for (std::size_t at = 0; at < dots.dotRow.size(); ++at) {
        if (dots.gapBefore[at]) lastY = kNone;
        const int y = dots.dotRow[at];
        if (y == kNone) continue;
        const int from = lastY == kNone ? y : std::min(y, lastY);
        const int to = lastY == kNone ? y : std::max(y, lastY);
        for (int dot = from; dot <= to; ++dot) setDot(static_cast<int>(at), dot);
        lastY = y;
    }
    return cells;
}

}  // namespace

std::vector<std::string> brailleChart(const std::vector<ChartPoint>& points,
                                      const ChartFrame& frame) {
    if (frame.width <= 0 || frame.height <= 0) return {};
    std::vector<std::string> out;
    for (const auto& row : cellPatterns(dotColumns(points, frame), frame)) {
        std::string line;
        for (std::uint8_t pattern : row) appendBraille(line, pattern);
        out.push_back(std::move(line));
    }
    return out;
}

ValueRange chartRange(const std::vector<ChartPoint>& points) {
    bool any = false;
    ValueRange range;
    for (const ChartPoint& point : points) {
        if (!std::isfinite(point.value)) continue;
        range.low = any ? std::min(range.low, point.value) : point.value;
        range.high = any ? std::max(range.high, point.value) : point.value;
        any = true;
    }
    if (!any) return ValueRange{};
    if (range.high == range.low) {
        range.low -= 1;
        range.high += 1;
    }
    return range;
}

}  // namespace ecm::ecmlog
