#include "platform/windows/console_cells.h"

#include <gtest/gtest.h>

namespace ecm::windows {
namespace {

TEST(ConsoleCells, OneUtf16UnitOfOneCellShowsAndEverythingElseIsAQuestionMark) {
    struct Case {
        char32_t ch;
        wchar_t shown;
    };
    const Case cases[] = {
        // ASCII, Latin letters and the symbols a page may hold.
        {U'A', L'A'},
        {U'~', L'~'},
        {U'\u00e9', L'\u00e9'},
        {U'\u00b0', L'\u00b0'},
        {U'\u2192', L'\u2192'},
        {U'\u2588', L'\u2588'},
        // Control characters.
        {U'\0', L'?'},
        {U'\x1b', L'?'},
        {U'\x7f', L'?'},
        {U'\x9b', L'?'},
        // Beyond the BMP: a surrogate pair, which no one cell takes.
        {U'\U0001F697', L'?'},
        {U'\U00020000', L'?'},
        // Wide, combining and zero-width characters would shift the row.
        {U'\u6f22', L'?'},
        {U'\uac00', L'?'},
        {U'\uff21', L'?'},
        {U'\u0301', L'?'},
        {U'\u200b', L'?'},
        {U'\ufeff', L'?'},
        // A lone surrogate and non-characters.
        {static_cast<char32_t>(0xD800), L'?'},
        {U'\ufffe', L'?'},
    };
    for (const Case& c : cases)
        EXPECT_EQ(consoleCellChar(c.ch), c.shown) << static_cast<unsigned long>(c.ch);
}

TEST(ConsoleCells, WidthsAreThoseOfTheConsole) {
    EXPECT_EQ(consoleCellWidth(U'a'), 1);
    EXPECT_EQ(consoleCellWidth(U'\u6f22'), 2);
    EXPECT_EQ(consoleCellWidth(U'\u0301'), 0);
    EXPECT_EQ(consoleCellWidth(U'\U0001F697'), 0);
}

}  // namespace
}  // namespace ecm::windows
