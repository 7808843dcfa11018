#include "platform/windows/console_colours.h"

#include <gtest/gtest.h>

#include "screen/console_text.h"

namespace ecm::windows {
namespace {

TEST(CellLook, PcColoursAreTheConsoleForegroundOnItsBackground) {
    struct Case {
        int pcColour;
        std::uint16_t console;
        bool terminalBlinks;
        CellLook expected;
    };
    const Case cases[] = {
        // The default colour is the console's own, whatever it is.
        {kDefaultColour, 0x07, true, {0x07, false}},
        {kDefaultColour, 0x1E, false, {0x1E, false}},
        // The colours the program uses, on black and on a blue background.
        {7, 0x07, true, {0x07, false}},
        {12, 0x07, true, {0x0C, false}},
        {13, 0x07, true, {0x0D, false}},
        {14, 0x07, true, {0x0E, false}},
        {15, 0x07, true, {0x0F, false}},
        {14, 0x1F, true, {0x1E, false}},
        {0, 0x70, true, {0x70, false}},
        // Blinking light green: blinks where the console can ...
        {26, 0x07, true, {0x0A, true}},
        // ... else it is steady in its colour, on the console's background.
        {26, 0x07, false, {0x0A, false}},
        {26, 0xF0, false, {0xFA, false}},
        {30, 0x1F, false, {0x1E, false}},
        // Bits above the colours (grid lines, reverse) are not carried over.
        {kDefaultColour, 0x4007, true, {0x07, false}},
        // Numbers outside 0-31 are the console's own colour.
        {32, 0x07, true, {0x07, false}},
        {-5, 0x07, true, {0x07, false}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cellLookFor(c.pcColour, c.console, c.terminalBlinks), c.expected)
            << c.pcColour << " on " << c.console;
}

TEST(SequenceProbe, OnlyACursorThatStayedPutMeansTheSequenceWasProcessed) {
    struct Case {
        int before;
        int after;
        bool rowMoved;
        bool processed;
    };
    const Case cases[] = {
        {0, 0, false, true},
        {40, 40, false, true},
        // Stored as cells: the cursor moved by the sequence's length ...
        {0, 5, false, false},
        {0, 1, false, false},
        // ... or wrapped onto the next row, back to a column it had.
        {78, 0, true, false},
        {0, 0, true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sequenceProcessed(c.before, c.after, c.rowMoved), c.processed)
            << c.before << " to " << c.after;
}

}  // namespace
}  // namespace ecm::windows
