// Line-rate arithmetic. A byte on the wire takes 10 bit times (start, 8 data,
// stop); bytes sent back to back form a burst whose n-th byte is due at
// start + n x 10/baud, an absolute deadline, so rounding never accumulates.
// A gap (the ECM's turnaround, or an idle line) starts a new burst. Times are
// nanoseconds on a monotonic clock, passed in by the caller.
#pragma once

#include <cstdint>

namespace ecm::sim {

inline constexpr unsigned kLineBaud = 8192;
inline constexpr unsigned kBitsPerByte = 10;

// Nanoseconds from a burst's start to the end of its n-th byte (n from 1).
// Exact arithmetic: n x 10e9 / baud, rounded down once.
std::int64_t burstOffsetNs(std::int64_t n, unsigned baud);

struct Pacer {
    unsigned baud = kLineBaud;  // 0: unpaced, every byte due as soon as it is ready
    std::int64_t burstStartNs = 0;
    std::int64_t bytesInBurst = 0;  // bytes of the burst since burstStartNs
    bool started = false;           // a byte has been sent
    std::int64_t lineFreeNs = 0;    // when the last byte sent has left the line
};

// When the next byte would be due: it became ready at `readyNs` and wants
// `gapNs` of quiet line before it. Does not change the pacer.
std::int64_t nextDeadline(const Pacer& pacer, std::int64_t readyNs, std::int64_t gapNs);

// Records that byte as sent (call with the same arguments after writing it).
void commitByte(Pacer& pacer, std::int64_t readyNs, std::int64_t gapNs);

}  // namespace ecm::sim
