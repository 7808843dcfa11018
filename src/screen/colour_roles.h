// Colours by role on the pages and the screens around them, in one table:
// 0-15 are the PC text colours, +16 blinks.
#pragma once

namespace ecm::colour {

inline constexpr int kFlagHeading = 12;
inline constexpr int kHeader = 13;
inline constexpr int kLabel = 14;
inline constexpr int kValue = 15;
// The logging state on the status line: "OFF" in the label colour, "ON "
// light green and blinking.
inline constexpr int kLogOff = kLabel;
inline constexpr int kLogOn = 26;
// The exit message.
inline constexpr int kExit = 7;

}  // namespace ecm::colour
