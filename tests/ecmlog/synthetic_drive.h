// A whole synthetic drive for tests and screenshots, written by LogWriter: a
// cold start that warms up in open loop, then rounds of pull-away, cruise,
// a full-throttle overtake (power enrichment) and a coast (fuel cut), with
// corrections that run lean in one region, a trouble code that appears, and
// logging switched off once. Its figures are fixed, so tests can expect them.
#pragma once

#include <string>

namespace ecm::ecmlog::testing {

// The region where the engine runs lean: the ECM's coarse correction there
// settles at kLeanCoarse; at idle (below kIdleRpm) it runs a little rich, at
// kIdleCoarse; elsewhere it stays within one of 128.
inline constexpr double kLeanRpmFrom = 2000, kLeanRpmTo = 2800;
inline constexpr double kLeanAirFrom = 30, kLeanAirTo = 45;
inline constexpr int kLeanCoarse = 138;
inline constexpr double kIdleRpm = 1000;
inline constexpr int kIdleCoarse = 125;
// The coolant reaches the closed-loop temperature, and the loop closes, here.
inline constexpr double kWarmAtSeconds = 60;
// The trouble code: Malfunction flags 2 (byte 4) gains its bit 3 here.
inline constexpr double kTroubleAtSeconds = 200;
// Logging is off from here for kLoggingOffSeconds.
inline constexpr double kLoggingOffAtSeconds = 150, kLoggingOffSeconds = 15;

// About `seconds` of driving at the line's full rate, from 10:00:00.
std::string syntheticDrive(double seconds = 270);

}  // namespace ecm::ecmlog::testing
