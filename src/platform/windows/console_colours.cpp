/*
 * Builds console attributes by keeping the background nibble and replacing the foreground, and
 * judges sequence support by whether the cursor stayed put.
 */
#include "platform/windows/console_colours.h"

namespace ecm::windows {
namespace {

constexpr int kBlinkBit = 16;

}  // namespace

CellLook cellLookFor(int pcColour, std::uint16_t consoleAttributes, bool terminalBlinks) {
    const auto colours =
        static_cast<std::uint16_t>(consoleAttributes & (kForegroundBits | kBackgroundBits));
    if (pcColour < 0 || pcColour >= 2 * kBlinkBit) return CellLook{colours, false};
    CellLook look;
    // With console attributes 0x1F, colour 20 gives 0x10 | 4 = 0x14.
    look.attributes =
        static_cast<std::uint16_t>((colours & kBackgroundBits) | (pcColour % kBlinkBit));
    look.blink = pcColour >= kBlinkBit && terminalBlinks;
    return look;
}

bool sequenceProcessed(int before, int after, bool rowMoved) {
    return !rowMoved && after == before;
}

}  // namespace ecm::windows
