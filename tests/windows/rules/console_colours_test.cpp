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
        // ... else the background's intensity flips, the PC's other meaning of the bit.
        {26, 0x07, false, {0x8A, false}},
        {26, 0xF0, false, {0x7A, false}},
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

}  // namespace
}  // namespace ecm::windows
