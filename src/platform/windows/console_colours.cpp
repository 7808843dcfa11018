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
    look.attributes =
        static_cast<std::uint16_t>((colours & kBackgroundBits) | (pcColour % kBlinkBit));
    if (pcColour >= kBlinkBit) {
        if (terminalBlinks)
            look.blink = true;
        else
            look.attributes ^= kBackgroundIntensity;
    }
    return look;
}

}  // namespace ecm::windows
