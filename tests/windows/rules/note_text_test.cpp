#include "platform/windows/note_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/windows/serial_rules.h"
#include "screen/display_text.h"

namespace ecm::windows {
namespace {

const std::string kWineNote = checkRateReadBack("COM1", kWinePseudoTerminalBaud, true).note;
const std::string kLatencyNote = latencyHint("COM1", 16);

TEST(NotesForRows, KeepsWholeNotesThatFitTheRows) {
    struct Case {
        const char* what;
        std::vector<std::string> notes;
        std::size_t rows;
        std::string expected;
    };
    const std::string longWord(81, 'a');
    const Case cases[] = {
        {"none", {}, 2, ""},
        {"one", {kLatencyNote}, 2, kLatencyNote},
        {"empty ones are no notes", {"", kWineNote, ""}, 2, kWineNote},
        {"two that fit one row together", {"COM1: a", "b"}, 1, "COM1: a; b"},
        // The latency note and Wine's are 140 characters together: two rows
        // hold both, wrapped at words; one row keeps the first whole and
        // leaves the second for the end of the run, not cut in the middle.
        {"two on two rows", {kLatencyNote, kWineNote}, 2, kLatencyNote + "; " + kWineNote},
        {"two on one row", {kLatencyNote, kWineNote}, 1, kLatencyNote},
        {"a third that does not fit",
         {kLatencyNote, kWineNote, kLatencyNote},
         2,
         kLatencyNote + "; " + kWineNote},
        {"a later one that still fits", {kLatencyNote, kWineNote, "x"}, 1, kLatencyNote + "; x"},
        {"exactly the width", {std::string(76, 'a'), "bc"}, 1, std::string(76, 'a') + "; bc"},
        // A word wider than the row is cut where it must go on; past the rows
        // it is left out.
        {"one wider than the row", {longWord}, 1, ""},
        {"one wider than one row of two", {longWord}, 2, longWord},
        // Counted in characters, not bytes.
        {"beyond ASCII",
         {std::string(38, 'a'), "\xc3\xbc" + std::string(39, 'b')},
         1,
         std::string(38, 'a') + "; \xc3\xbc" + std::string(39, 'b')},
    };
    for (const Case& c : cases) {
        const std::string notes = notesForRows(c.notes, 80, c.rows);
        EXPECT_EQ(notes, c.expected) << c.what;
        EXPECT_LE(wrapAtWords(notes, 80, "").size(), c.rows) << c.what;
    }
}

}  // namespace
}  // namespace ecm::windows
