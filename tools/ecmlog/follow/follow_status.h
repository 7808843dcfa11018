// The words follow shows about the drive: the logging state, the row rate,
// how long the log has been still, a value with its unit, and what to do in a
// terminal too small. Pure: state and the clock's reading in, text out.
#pragma once

#include <string>

#include "follow/follow_window.h"

namespace ecm::ecmlog {

// "logging", "logging off" (an empty line came), "no rows" (still for 3 s or
// more) or "waiting for the log" (no row yet).
std::string loggingStateText(const FollowState& state, double now);
// "no rows for 12 s — logging off?" once the log has been still for 3 s; empty before.
std::string stillText(const FollowState& state, double now);
// "11.5 rows/s".
std::string rateText(double rowsPerSecond);
// A value as the chart's label shows it: fewer decimals the larger it is, and
// its unit after a blank where it has one: "1450 RPM", "0.85", "--" for none.
std::string valueText(double value, const std::string& unit);
// "2 min", "30 s".
std::string windowText(double seconds);
std::string tooSmallText(int width, int height);

// The smallest terminal follow draws in.
inline constexpr int kLeastWidth = 80, kLeastHeight = 24;

}  // namespace ecm::ecmlog
