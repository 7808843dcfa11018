/*
 * Checks the text helpers that place UTF-8 on a character-cell screen, make it printable in
 * reports and fold it to a width. Tables of cases go through one loop per test, with a few single
 * checks beside them. Characters, not bytes, are the unit throughout: decoding, counting, cutting
 * and wrapping must agree on what one character is, or columns and line widths drift apart. The
 * wrapping test therefore measures its lines with the same count that the first test checks.
 */
#include "screen/display_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen/console_text.h"

namespace ecm {
namespace {

using Lines = std::vector<std::string>;

// One cell per character: a UTF-8 sequence is one, a byte outside one is one
// shown as '?', and so is a control character.
TEST(DisplayText, CharactersAndTheCellsTheyTake) {
    struct Case {
        std::string text;
        std::u32string cells;
    };
    // Some literals are split because a \x escape takes in every hex digit after it: "\xB0F" would
    // be one escape, not a byte and the letter F.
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
        // The loop has no step of its own: nextCellCharacter moves pos on, and must do so even for
        // a bad byte or the loop would not end. A sequence cut short, E2 82, takes two calls and
        // gives two '?'.
        for (std::size_t pos = 0; pos < c.text.size();) got += nextCellCharacter(c.text, pos);
        EXPECT_EQ(got, c.cells) << c.text;
        EXPECT_EQ(characterCount(c.text), c.cells.size()) << c.text;
    }
    // Five characters are six bytes here, as the é takes two; a cut by bytes would lose the "-".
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
    // The degree sign fills column 6 alone, so F is in 7 and the colon in 8. rowText gives UTF-8
    // again, hence nine bytes for eight cells.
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
    // A failure prints the expected escaped form, as the raw text would send its control bytes to
    // the terminal.
    for (const Case& c : cases) EXPECT_EQ(escapedForReport(c.text), c.escaped) << c.escaped;
}

TEST(DisplayText, AReportOfSeveralLinesKeepsItsLineEnds) {
    // The line feed stays here, where escapedForReport turns it into \x0a; other control
    // characters are escaped by both.
    EXPECT_EQ(escapedReportLines("no file\ncopy it:\n    cp /tmp/\x1B[31m/x ."),
              "no file\ncopy it:\n    cp /tmp/\\x1b[31m/x .");
    EXPECT_EQ(escapedReportLines("one line\n"), "one line\n");
    EXPECT_EQ(escapedReportLines("tab\there"), "tab\\x09here");
}

TEST(WrapAtWords, BreaksAtBlanksWithinTheWidth) {
    struct Case {
        const char* what;
        std::string text;
        std::size_t width;
        Lines expected;
    };
    // The indent counts towards the width. At width 7 a four-blank indent leaves three characters
    // a line, so "cdefghijklm" falls into cde, fgh, ijk and lm.
    const Case cases[] = {
        {"fits", "ecmlink: note: short", 79, {"ecmlink: note: short"}},
        {"empty", "", 79, {""}},
        // A note at the end of a run, 91 characters on one line before.
        {"a long note",
         "ecmlink: note: COM1: latency timer 16 ms (set 1: Device Manager > Port Settings > "
         "Advanced)",
         79,
         {"ecmlink: note: COM1: latency timer 16 ms (set 1: Device Manager > Port Settings",
          "    > Advanced)"}},
        {"a word that just fits", "aaa bbb", 7, {"aaa bbb"}},
        {"one past", "aaaa bbbbbb", 10, {"aaaa", "    bbbbbb"}},
        {"blanks run together", "aaa   bbb ", 7, {"aaa bbb"}},
        // A word longer than a line is cut, and the rest goes on.
        {"a long word",
         "ab cdefghijklm no",
         7,
         {"ab", "    cde", "    fgh", "    ijk", "    lm", "    no"}},
        {"a long first word", "abcdefghij", 7, {"abcdefg", "    hij"}},
        // Characters beyond ASCII count once.
        {"beyond ASCII",
         "\xc3\xbc\xc3\xbc\xc3\xbc \xc3\xbc\xc3\xbc\xc3\xbc",
         7,
         {"\xc3\xbc\xc3\xbc\xc3\xbc \xc3\xbc\xc3\xbc\xc3\xbc"}},
    };
    for (const Case& c : cases) {
        const Lines lines = wrapAtWords(c.text, c.width, "    ");
        EXPECT_EQ(lines, c.expected) << c.what;
        for (const std::string& line : lines) EXPECT_LE(characterCount(line), c.width) << c.what;
    }
}

TEST(WrapAtWords, AnIndentAsWideAsTheLineStillEnds) {
    // The indent leaves no room, yet each further line must take one character, so these lines are
    // three wide and exceed the width.
    const Lines lines = wrapAtWords("ab cd", 2, "  ");
    // The outer parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(lines, (Lines{"ab", "  c", "  d"}));
}

}  // namespace
}  // namespace ecm
