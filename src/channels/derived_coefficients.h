// The coefficients of the derived values: decimal constants rounded to single
// precision and widened exactly to double, as the ECM's scaling has always been
// computed; their exact values show in the page and log digits.
#pragma once

namespace ecm {

// Coolant: (0.75 * c8 - 40) * 1.8 + 32 with 1.8 in single precision, folded
// into one factor and one offset; both are exact in double.
inline constexpr double kCoolantFactor = 0.75 * static_cast<double>(1.8f);
inline constexpr double kCoolantOffset = 32 - 40 * static_cast<double>(1.8f);

inline constexpr double kThrottleDivisor = static_cast<double>(2.56f);
inline constexpr double kReferencePeriodFactor = static_cast<double>(15.26f);
inline constexpr double kOxygenSensorFactor = static_cast<double>(4.42f);
inline constexpr double kBatteryFactor = static_cast<double>(0.1f);
inline constexpr double kSparkDivisor = static_cast<double>(2.844f);
inline constexpr double kPulseWidthFactor = static_cast<double>(0.015258788f);
inline constexpr double kAirFuelNumerator = static_cast<double>(6553.6f);
inline constexpr double kAirFuelGuard = static_cast<double>(0.001f);  // keeps c48 = 0 finite
inline constexpr double kAirFuelOffset = static_cast<double>(0.54468085f);
inline constexpr double kDistanceFactor = static_cast<double>(0.0005f);

}  // namespace ecm
