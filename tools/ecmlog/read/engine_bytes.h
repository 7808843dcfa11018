// The data-stream bytes ecmlog reads the engine's state from, by their number
// in the packet (1-63, as the raw columns of a full log hold them): the
// status bytes' loop, idle, fuel-cut, power-enrichment and closed-loop
// temperature bits, the malfunction bytes, the ECM's own fuel-correction
// cell, the idle air valve and the oxygen sensor's switch count. Their names come from the log.
#pragma once

#include <cstdint>

namespace ecm::ecmlog {

inline constexpr int kStatusByte = 9;  // "Status flags 1"
inline constexpr std::uint8_t kClosedLoopBit = 1 << 0;
inline constexpr std::uint8_t kIdleBit = 1 << 2;
inline constexpr std::uint8_t kFuelCutBit = 1 << 3;
inline constexpr std::uint8_t kPowerEnrichmentBit = 1 << 4;

inline constexpr int kFirstMalfunctionByte = 3;  // "Malfunction flags 1" to 5
inline constexpr int kLastMalfunctionByte = 7;

inline constexpr int kFuelCellByte = 44;  // "Fuel correction cell", the block-learn cell

inline constexpr int kStatus3Byte = 22;  // "Status flags 3"
inline constexpr std::uint8_t kClosedLoopTempBit = 1 << 0;

inline constexpr int kIdleAirByte = 16;     // "Idle air control pos"
inline constexpr int kO2SwitchesByte = 18;  // "O2 rich/lean switches", a count that wraps

// The ECM closes the loop from this coolant temperature on (°F); below it the
// engine is warming up and the corrections are not learnt.
inline constexpr double kClosedLoopCoolantF = 150;

}  // namespace ecm::ecmlog
