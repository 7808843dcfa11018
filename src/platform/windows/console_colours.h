// How a cell of the screen model looks in the Windows console. The PC text
// colours are the console's own attribute bits (blue 1, green 2, red 4,
// intensity 8), so a colour keeps the background of the console and only its
// foreground nibble changes. Blinking (+16) is drawn with the virtual-terminal
// "blink" rendition where the console takes such sequences; where it does not,
// the blink bit takes the meaning it has on a PC with blinking switched off:
// the background's intensity is flipped, so the text still stands out. Pure.
#pragma once

#include <cstdint>

namespace ecm::windows {

inline constexpr std::uint16_t kForegroundBits = 0x000F;
inline constexpr std::uint16_t kBackgroundBits = 0x00F0;
inline constexpr std::uint16_t kBackgroundIntensity = 0x0080;

struct CellLook {
    std::uint16_t attributes = 0;
    bool blink = false;  // to be drawn with the virtual-terminal blink rendition
    bool operator==(const CellLook&) const = default;
};

// `pcColour` is the model's colour: 0-15, +16 blinks, anything else (the
// default colour) the console's own. `consoleAttributes` are the colours the
// console had when the program started; `terminalBlinks` tells whether the
// console takes virtual-terminal sequences.
CellLook cellLookFor(int pcColour, std::uint16_t consoleAttributes, bool terminalBlinks);

}  // namespace ecm::windows
