/*
 * Feeds byte strings, well-formed and broken, through the display-text helpers and compares exact
 * results. The first test covers splitting text into cells, then checks that counting, cutting and
 * a ConsoleText row agree with that split. The other two cover escaping for reports, first as a
 * single text, then as lines whose ends survive.
 */
#include "screen/display_text.h"

#include <gtest/gtest.h>

#include <string>

#include "screen/console_text.h"

namespace ecm {
namespace {

// One cell per character: a UTF-8 sequence is one, a byte outside one is one
// shown as '?', and so is a control character.
TEST(DisplayText, CharactersAndTheCellsTheyTake) {
    struct Case {
        std::string text;
        std::u32string cells;
    };
    // A literal is split before "F" because F is a hex digit and would otherwise join the \x
    // escape. Broken sequences give one '?' per byte, so the surrogate gives three; C2 85 is
    // well-formed and gives one.
    const Case cases[] = {
        {"abc", U"abc"},
        {"caf\xC3\xA9", U"caf\u00E9"},
        {"\xC2\xB0"
         "F",
         U"\u00B0F"},
        {"Deg\xB0", U"Deg?"},                 // Latin-1: no UTF-8
        {"\xE2\x82\xAC", U"\u20AC"},          // three bytes
        {"\xF0\x9F\x9A\x97", U"\U0001F697"},  // four bytes
        {"\xC0\xAF", U"??"},                  // overlong
        {"\xED\xA0\x80", U"???"},             // a surrogate
        {"\xE2\x82", U"??"},                  // cut short
        {"a\tb\x1B\x7F", U"a?b??"},
        {"\xC2\x85", U"?"},  // C1 control
    };
    for (const Case& c : cases) {
        std::u32string got;
        // The call itself advances pos, so the loop has no step of its own.
        for (std::size_t pos = 0; pos < c.text.size();) got += nextCellCharacter(c.text, pos);
        EXPECT_EQ(got, c.cells) << c.text;
        EXPECT_EQ(characterCount(c.text), c.cells.size()) << c.text;
    }
    // Five characters are six bytes here, as the accented letter takes two.
    EXPECT_EQ(firstCharacters("caf\xC3\xA9-\xC2\xB0"
                              "F",
                              5),
              "caf\xC3\xA9-");
    EXPECT_EQ(withoutLastCharacter("x\xC2\xB0"), "x");
    EXPECT_EQ(withoutLastCharacter("x\xB0"), "x");
    EXPECT_TRUE(isValidUtf8("caf\xC3\xA9"));
    EXPECT_FALSE(isValidUtf8("Deg\xB0"));

    ConsoleText screen;
    screen.writeText(
        "Temp \xC2\xB0"
        "F:");
    // The sign's two bytes fill only column 6, so the colon lands in column 8, yet the row's text
    // is nine bytes.
    EXPECT_EQ(screen.cell(1, 6).ch, U'\u00B0');
    EXPECT_EQ(screen.cell(1, 8).ch, U':');
    EXPECT_EQ(screen.rowText(1).substr(0, 9),
              "Temp \xC2\xB0"
              "F:");
}

TEST(DisplayText, ReportsEscapeWhatCouldChangeTheTerminal) {
    struct Case {
        std::string text;
        std::string escaped;
    };
    // Backslashes are doubled so that an escape can't be confused with the same characters in the
    // input.
    const Case cases[] = {
        {"/tmp/plain folder/ECMLOG.CSV", "/tmp/plain folder/ECMLOG.CSV"},
        {"/tmp/\x1B]2;owned\x07/x", "/tmp/\\x1b]2;owned\\x07/x"},
        {"caf\xC3\xA9-\xC2\xB0"
         "F.csv",
         "caf\xC3\xA9-\xC2\xB0"
         "F.csv"},  // UTF-8 stays
        {"a\xB0"
         "b",
         "a\\xb0b"},
        {"\xC2\x9B"
         "31m",
         "\\xc2\\x9b31m"},  // C1 CSI
        {"back\\slash", "back\\\\slash"},
        {"line\nend", "line\\x0aend"},
    };
    // A failure prints the escaped form, keeping raw control bytes off the terminal.
    for (const Case& c : cases) EXPECT_EQ(escapedForReport(c.text), c.escaped) << c.escaped;
}

TEST(DisplayText, AReportOfSeveralLinesKeepsItsLineEnds) {
    EXPECT_EQ(escapedReportLines("no file\ncopy it:\n    cp /tmp/\x1B[31m/x ."),
              "no file\ncopy it:\n    cp /tmp/\\x1b[31m/x .");
    EXPECT_EQ(escapedReportLines("one line\n"), "one line\n");
    // Only the line end is exempt; a tab is still escaped.
    EXPECT_EQ(escapedReportLines("tab\there"), "tab\\x09here");
}

}  // namespace
}  // namespace ecm
