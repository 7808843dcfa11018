/*
 * Takes the modules and their quiet border two rows at a time, choosing for each column the one
 * character that shows both.
 */
#include "live/qr_text.h"

namespace ecm::ecmlog {

namespace {

constexpr int kQuietZone = 2;

}  // namespace

std::vector<std::string> halfBlockLines(const QrModules& modules) {
    const int size = static_cast<int>(modules.size());
    const int span = size + 2 * kQuietZone;
    // Light where outside the code or a light module.
    const auto light = [&](int row, int column) {
        const int r = row - kQuietZone, c = column - kQuietZone;
        if (r < 0 || c < 0 || r >= size || c >= size) return true;
        return !modules[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
    };
    std::vector<std::string> lines;
    for (int row = 0; row < span; row += 2) {
        std::string line;
        for (int column = 0; column < span; ++column) {
            // An odd span leaves the last line no lower row, so that half stays blank: 21 modules
            // span 25 rows and make 13 lines.
            const bool top = light(row, column), bottom = row + 1 < span && light(row + 1, column);
            line += top && bottom ? "\u2588" : top ? "\u2580" : bottom ? "\u2584" : " ";
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace ecm::ecmlog
