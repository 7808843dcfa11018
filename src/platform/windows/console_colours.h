// How a cell of the screen model looks in the Windows console. The PC text
// colours are the console's own attribute bits (blue 1, green 2, red 4,
// intensity 8), so a colour keeps the background of the console and only its
// foreground nibble changes. Blinking (+16) is drawn with the virtual-terminal
// "blink" rendition where the console processes such sequences; where it does
// not (it refuses the mode, or takes it and stores the sequences as cells), the
// text is shown steady in its colour, so every cell is the one the page holds.
// Pure.
#pragma once

#include <cstdint>

namespace ecm::windows {

inline constexpr std::uint16_t kForegroundBits = 0x000F;
inline constexpr std::uint16_t kBackgroundBits = 0x00F0;

struct CellLook {
    std::uint16_t attributes = 0;
    bool blink = false;  // to be drawn with the virtual-terminal blink rendition
    bool operator==(const CellLook&) const = default;
};

// `pcColour` is the model's colour: 0-15, +16 blinks, anything else (the
// default colour) the console's own. `consoleAttributes` are the colours the
// console had when the program started; `terminalBlinks` tells whether the
// console processes virtual-terminal sequences.
CellLook cellLookFor(int pcColour, std::uint16_t consoleAttributes, bool terminalBlinks);

// Whether the console processed a sequence that moves nothing (it was written
// at column `before` and the cursor is at `after` on the same row, `rowMoved`
// when it went to another): a console that stores the sequence as cells moves
// the cursor by its length.
bool sequenceProcessed(int before, int after, bool rowMoved);

}  // namespace ecm::windows
