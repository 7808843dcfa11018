#include "platform/windows/note_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/windows/serial_rules.h"
#include "screen/display_text.h"

namespace ecm::windows {
namespace {

using Lines = std::vector<std::string>;

const std::string kWineNote = checkRateReadBack("COM1", kWinePseudoTerminalBaud, true).note;
const std::string kLatencyNote = latencyHint("COM1", 16);

TEST(NotesForRow, KeepsWholeNotesThatFitTheRow) {
    struct Case {
        const char* what;
        std::vector<std::string> notes;
        std::string expected;
    };
    const Case cases[] = {
        {"none", {}, ""},
        {"one", {kLatencyNote}, kLatencyNote},
        {"empty ones are no notes", {"", kWineNote, ""}, kWineNote},
        {"two that fit together", {"COM1: a", "b"}, "COM1: a; b"},
        // The latency note and Wine's are 140 characters together: the
        // second is left for the end of the run, not cut in the middle.
        {"two that do not fit", {kLatencyNote, kWineNote}, kLatencyNote},
        {"a later one that still fits", {kLatencyNote, kWineNote, "x"}, kLatencyNote + "; x"},
        {"exactly the width", {std::string(76, 'a'), "bc"}, std::string(76, 'a') + "; bc"},
        {"one wider than the row", {std::string(81, 'a')}, ""},
        // Counted in characters, not bytes.
        {"beyond ASCII",
         {std::string(38, 'a'), "\xc3\xbc" + std::string(39, 'b')},
         std::string(38, 'a') + "; \xc3\xbc" + std::string(39, 'b')},
    };
    for (const Case& c : cases) {
        const std::string row = notesForRow(c.notes, 80);
        EXPECT_EQ(row, c.expected) << c.what;
        EXPECT_LE(characterCount(row), 80u) << c.what;
    }
}

TEST(WrapAtWords, BreaksAtBlanksWithinTheWidth) {
    struct Case {
        const char* what;
        std::string text;
        std::size_t width;
        Lines expected;
    };
    const Case cases[] = {
        {"fits", "ecmlink: note: short", 79, {"ecmlink: note: short"}},
        {"empty", "", 79, {""}},
        // The latency note at the end of a run, 91 characters on one line before.
        {"the latency note",
         "ecmlink: note: " + kLatencyNote,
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
    const Lines lines = wrapAtWords("ab cd", 2, "  ");
    EXPECT_EQ(lines, (Lines{"ab", "  c", "  d"}));
}

}  // namespace
}  // namespace ecm::windows
