#include "platform/windows/console_cells.h"

#include <iterator>

#include "platform/common/terminal_rules.h"

namespace ecm::windows {
namespace {

struct Range {
    char32_t first;
    char32_t last;
};

bool within(char32_t ch, const Range* begin, const Range* end) {
    for (const Range* r = begin; r != end; ++r)
        if (ch >= r->first && ch <= r->last) return true;
    return false;
}

// Characters that take no cell: combining marks, zero-width and direction
// marks, variation selectors, the byte-order mark.
constexpr Range kNoCell[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A}, {0x064B, 0x065F},
    {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F}, {0x2028, 0x202E}, {0x2060, 0x206F},
    {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF},
};

// East Asian wide and full-width characters: two cells each.
constexpr Range kTwoCells[] = {
    {0x1100, 0x115F}, {0x2E80, 0x303E}, {0x3041, 0x33FF}, {0x3400, 0x4DBF},
    {0x4E00, 0x9FFF}, {0xA000, 0xA4CF}, {0xAC00, 0xD7A3}, {0xF900, 0xFAFF},
    {0xFE30, 0xFE4F}, {0xFF00, 0xFF60}, {0xFFE0, 0xFFE6},
};

}  // namespace

int consoleCellWidth(char32_t ch) {
    if (ch < 0x20 || (ch >= 0x7F && ch < 0xA0)) return 0;  // control characters
    if (ch > 0xFFFF) return 0;                             // a surrogate pair in UTF-16
    if (ch >= 0xD800 && ch <= 0xDFFF) return 0;            // half of one, on its own
    if (ch == 0xFFFE || ch == 0xFFFF || (ch >= 0xFDD0 && ch <= 0xFDEF)) return 0;
    if (within(ch, std::begin(kNoCell), std::end(kNoCell))) return 0;
    if (within(ch, std::begin(kTwoCells), std::end(kTwoCells))) return 2;
    return 1;
}

wchar_t consoleCellChar(char32_t ch) {
    // The console takes characters beyond ASCII whatever its code page.
    return static_cast<wchar_t>(platform::shownChar(ch, true, consoleCellWidth));
}

}  // namespace ecm::windows
