#include "pacing.h"

#include <gtest/gtest.h>

namespace ecm::sim {
namespace {

constexpr std::int64_t kMs = 1'000'000;

TEST(Pacing, BurstOffsetIsTenBitsPerByteExactly) {
    struct Case {
        std::int64_t n;
        std::int64_t expectedNs;
    };
    const Case cases[] = {
        {0, 0},
        {1, 1'220'703},          // 10/8192 s = 1.220703125 ms, rounded down once
        {8, 9'765'625},          // exact
        {71, 86'669'921},        // a whole data-stream exchange
        {8192, 10'000'000'000},  // 10 s, exact
        {1'000'000, 1'220'703'125'000},
    };
    for (const Case& c : cases) EXPECT_EQ(burstOffsetNs(c.n, kLineBaud), c.expectedNs) << c.n;
    EXPECT_EQ(burstOffsetNs(5, 0), 0);  // unpaced
}

TEST(Pacing, BackToBackBytesFollowAbsoluteDeadlines) {
    // Byte n of a burst is due at start + n x 10/8192 s, however many bytes
    // came before: no rounding error piles up.
    Pacer pacer;
    const std::int64_t start = 5'000 * kMs;
    for (std::int64_t n = 1; n <= 20'000; ++n) {
        const std::int64_t deadline = nextDeadline(pacer, start, 0);
        ASSERT_EQ(deadline, start + n * 10'000'000'000 / 8192) << n;
        commitByte(pacer, start, 0);
    }
}

TEST(Pacing, GapsStartNewBursts) {
    Pacer pacer;
    const std::int64_t t0 = 100 * kMs;
    const std::int64_t byteNs = burstOffsetNs(1, kLineBaud);
    // The first byte: one byte time after it became ready.
    EXPECT_EQ(nextDeadline(pacer, t0, 0), t0 + byteNs);
    commitByte(pacer, t0, 0);
    // A byte ready while the line is busy follows on at once.
    EXPECT_EQ(nextDeadline(pacer, t0, 0), t0 + burstOffsetNs(2, kLineBaud));
    commitByte(pacer, t0, 0);
    // A turnaround gap is quiet line after the last byte.
    const std::int64_t lineFree = t0 + burstOffsetNs(2, kLineBaud);
    EXPECT_EQ(nextDeadline(pacer, t0, 3 * kMs), lineFree + 3 * kMs + byteNs);
    commitByte(pacer, t0, 3 * kMs);
    EXPECT_EQ(pacer.burstStartNs, lineFree + 3 * kMs);
    // A byte ready long after the line went idle starts where it became ready.
    const std::int64_t later = 900 * kMs;
    EXPECT_EQ(nextDeadline(pacer, later, 0), later + byteNs);
}

TEST(Pacing, UnpacedBytesAreDueWhenReady) {
    Pacer pacer;
    pacer.baud = 0;
    EXPECT_EQ(nextDeadline(pacer, 7 * kMs, 0), 7 * kMs);
    commitByte(pacer, 7 * kMs, 0);
    EXPECT_EQ(nextDeadline(pacer, 7 * kMs, 2 * kMs), 9 * kMs);  // latency still holds
}

TEST(Pacing, ANeverPausingLineKeepsItsRate) {
    // Across the 10-second rebasing of the burst the deadlines stay exact.
    Pacer pacer;
    for (std::int64_t n = 1; n <= 3 * 8192 + 5; ++n) commitByte(pacer, 0, 0);
    EXPECT_EQ(pacer.lineFreeNs, 30'000'000'000 + burstOffsetNs(5, kLineBaud));
}

}  // namespace
}  // namespace ecm::sim
