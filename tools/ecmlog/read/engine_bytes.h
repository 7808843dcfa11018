// The data-stream bytes ecmlog reads the engine's state from, by their number
// in the packet (1-63, as the raw columns of a full log hold them): the
// status byte's loop, fuel-cut and power-enrichment bits, the malfunction
// bytes and the ECM's own fuel-correction cell. Their names come from the log.
#pragma once

#include <cstdint>

namespace ecm::ecmlog {

inline constexpr int kStatusByte = 9;  // "Status flags 1"
inline constexpr std::uint8_t kClosedLoopBit = 1 << 0;
inline constexpr std::uint8_t kFuelCutBit = 1 << 3;
inline constexpr std::uint8_t kPowerEnrichmentBit = 1 << 4;

inline constexpr int kFirstMalfunctionByte = 3;  // "Malfunction flags 1" to 5
inline constexpr int kLastMalfunctionByte = 7;

inline constexpr int kFuelCellByte = 44;  // "Fuel correction cell", the block-learn cell

// The ECM closes the loop from this coolant temperature on (°F); below it the
// engine is warming up and the corrections are not learnt.
inline constexpr double kClosedLoopCoolantF = 150;

}  // namespace ecm::ecmlog
