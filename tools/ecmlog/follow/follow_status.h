// The words follow shows about the drive: the logging state, the row rate,
// how long the log has been still, a value with its unit, and what to do in a
// terminal too small. Pure: state and the clock's reading in, text out.
#pragma once

#include <string>

#include "follow/follow_window.h"

namespace ecm::ecmlog {

// What the log and its lock tell, in a word or three: "logging" (rows
// coming), "logging off" (ecmlink wrote the block's end), "no rows" (still
// for 3 s or more with logging on), "ecmlink ended" (its lock on the log is
// gone), "waiting for rows" (a log without rows yet), "no log yet"; of a
// folder of drives, "waiting for the engine" while none is being written.
std::string loggingStateText(const FollowState& state, double now);
// Once the log has been still for 3 s, how long and what that means as far as
// the lock tells it: "no rows for 7 s: the ECM link may be lost" while
// ecmlink holds the log, "...: ecmlink ended, the log is closed" once it does
// not, and where the lock cannot be seen, that it is not known. Empty before.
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
