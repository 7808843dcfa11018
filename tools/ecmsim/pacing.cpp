#include "pacing.h"

#include <algorithm>

namespace ecm::sim {

namespace {

constexpr std::int64_t kNsPerSecond = 1'000'000'000;

// Where the byte's time on the line would start, and whether that continues
// the current burst without a pause.
struct Slot {
    std::int64_t startNs;
    bool continuesBurst;
};

Slot slotFor(const Pacer& pacer, std::int64_t readyNs, std::int64_t gapNs) {
    if (!pacer.started) return {readyNs + gapNs, false};
    const std::int64_t start = std::max(pacer.lineFreeNs, readyNs) + gapNs;
    return {start, start == pacer.lineFreeNs};
}

}  // namespace

std::int64_t burstOffsetNs(std::int64_t n, unsigned baud) {
    if (baud == 0) return 0;
    return n * kBitsPerByte * kNsPerSecond / baud;
}

std::int64_t nextDeadline(const Pacer& pacer, std::int64_t readyNs, std::int64_t gapNs) {
    const Slot slot = slotFor(pacer, readyNs, gapNs);
    if (slot.continuesBurst) {
        return pacer.burstStartNs + burstOffsetNs(pacer.bytesInBurst + 1, pacer.baud);
    }
    return slot.startNs + burstOffsetNs(1, pacer.baud);
}

void commitByte(Pacer& pacer, std::int64_t readyNs, std::int64_t gapNs) {
    const Slot slot = slotFor(pacer, readyNs, gapNs);
    if (slot.continuesBurst) {
        pacer.bytesInBurst += 1;
    } else {
        pacer.burstStartNs = slot.startNs;
        pacer.bytesInBurst = 1;
        pacer.started = true;
    }
    pacer.lineFreeNs = pacer.burstStartNs + burstOffsetNs(pacer.bytesInBurst, pacer.baud);
    // After `baud` bytes the burst has lasted exactly 10 s; moving its start
    // there keeps the products small on a line that never pauses.
    if (pacer.bytesInBurst == static_cast<std::int64_t>(pacer.baud)) {
        pacer.burstStartNs = pacer.lineFreeNs;
        pacer.bytesInBurst = 0;
    }
}

}  // namespace ecm::sim
