// The ignition key on a schedule: the ECM answers while the key is on and
// keeps quiet while it is off, as a car parked between drives does; the wire
// still echoes every byte, since the adapter's own wiring does that with the
// ECM unpowered. So a monitor sees one drive after another. Pure: the
// schedule and the time since the simulator started in, the key out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/failure.h"

namespace ecm::sim {

struct IgnitionSchedule {
    double onSeconds = 0;      // each key-on period
    double offSeconds = 0;     // each key-off period after it
    std::uint64_t cycles = 0;  // key-on periods in all; 0: for ever. Then the key stays off.
};

// "on=S,off=S[,cycles=N]", the parts in any order: seconds from 0.1 to 86400
// (digits, at most one decimal point) and a whole number of cycles of 1 or
// more. A failure with the reason for anything else.
Result<IgnitionSchedule> parseIgnition(std::string_view text);

// The key-on period (from 1) the key is in `sinceStartNs` after the start, or
// 0 while it is off. The first period starts at the start.
std::uint64_t keyOnPeriod(const IgnitionSchedule& schedule, std::int64_t sinceStartNs);

}  // namespace ecm::sim
