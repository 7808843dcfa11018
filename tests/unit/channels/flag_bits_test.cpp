#include "channels/flag_bits.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>

#include "channels/derived_values.h"

namespace ecm {
namespace {

using Bits = std::array<float, 8>;  // bit values 1-8, least significant first

Bits bitsOf(const FlagByte& flag) {
    Bits bits{};
    for (int k = 1; k <= 8; ++k) bits[k - 1] = flag.bitValue[k];
    return bits;
}

constexpr Bits kZeros{0, 0, 0, 0, 0, 0, 0, 0};
constexpr Bits kOnes{1, 1, 1, 1, 1, 1, 1, 1};

TEST(FlagBits, SourceValuesSplitIntoBits) {
    struct Case {
        double value;
        Bits bits;
    };
    const Case cases[] = {
        // Whole bytes give their binary digits, least significant first.
        {165, {1, 0, 1, 0, 0, 1, 0, 1}},
        {0, kZeros},
        {1, {1, 0, 0, 0, 0, 0, 0, 0}},
        {128, {0, 0, 0, 0, 0, 0, 0, 1}},
        {255, kOnes},
        // Fractions fall away.
        {30.5, {0, 1, 1, 1, 1, 0, 0, 0}},
        {255.5, kOnes},
        {0.999, kZeros},
        // 256 and more: all ones.
        {256, kOnes},
        {6553600.33, kOnes},
        {1e300, kOnes},
        {std::numeric_limits<double>::infinity(), kOnes},
        // Negatives (the coolant start-up value included): all zeros.
        {-1, kZeros},
        {-39.99999809265137, kZeros},
        {-1e300, kZeros},
        {std::numeric_limits<double>::quiet_NaN(), kZeros},
    };
    for (const Case& c : cases) {
        ChannelTable channels;
        FlagBitTable flags;
        channels[7].value = c.value;
        flags[4].sourceChannel = 7;
        decodeFlagBits(channels, flags);
        EXPECT_EQ(bitsOf(flags[4]), c.bits) << c.value;
    }
}

// A value that only single precision rounds up to the next whole number.
TEST(FlagBits, ValueIsTakenInSinglePrecision) {
    ChannelTable channels;
    FlagBitTable flags;
    channels[7].value = 254.99999999;  // 255 as a float
    flags[1].sourceChannel = 7;
    decodeFlagBits(channels, flags);
    EXPECT_EQ(bitsOf(flags[1]), kOnes);
}

TEST(FlagBits, SourceChannels) {
    struct Case {
        const char* what;
        float source;
        Bits bits;
    };
    const Case cases[] = {
        // Spare rows hold 0; rows beyond the table are treated as 0.
        {"row 0", 0, kZeros},
        {"row 85", 85, kZeros},
        {"row 100", 100, kZeros},
        {"below the table", -1, kZeros},
        {"beyond the table", 101, kZeros},
        {"far beyond", 1e30f, kZeros},
        {"not a number", std::numeric_limits<float>::quiet_NaN(), kZeros},
        // Sources are rounded to the nearest channel.
        {"7.4 reads channel 7", 7.4f, {1, 0, 1, 0, 0, 1, 0, 1}},
        {"6.5 reads channel 7", 6.5f, {1, 0, 1, 0, 0, 1, 0, 1}},
        // A derived channel splits by the same rule.
        {"coolant at start-up", 65, kZeros},
        {"air/fuel at start-up", 81, kOnes},
    };
    ChannelTable channels;
    computeDerivedValues(channels);
    channels[7].value = 165;
    for (int n = 85; n <= kLastChannel; ++n) channels[n].value = 0;
    for (const Case& c : cases) {
        FlagBitTable flags;
        for (int k = 1; k <= 8; ++k) flags[2].bitValue[k] = 1;  // stale bits must be cleared
        flags[2].sourceChannel = c.source;
        decodeFlagBits(channels, flags);
        EXPECT_EQ(bitsOf(flags[2]), c.bits) << c.what;
    }
}

TEST(FlagBits, EveryFlagByteDecodedAndSharedSourcesAgree) {
    ChannelTable channels;
    FlagBitTable flags;
    for (int i = 1; i <= kFlagBytes; ++i) {
        flags[i].sourceChannel = static_cast<float>(i);
        channels[i].value = 1 << (i % 8);
    }
    flags[16].sourceChannel = 3;  // a second flag byte on channel 3
    decodeFlagBits(channels, flags);
    for (int i = 1; i <= 15; ++i) {
        Bits expected = kZeros;
        expected[i % 8] = 1;
        EXPECT_EQ(bitsOf(flags[i]), expected) << i;
    }
    EXPECT_EQ(bitsOf(flags[16]), bitsOf(flags[3]));
}

}  // namespace
}  // namespace ecm
