#include "channels/flag_bits.h"

#include <cmath>
#include <limits>

namespace ecm {

namespace {

// The channel value in single precision. A value beyond the float range would
// be undefined to convert, so it becomes the infinity of its sign, which splits
// the same way (all ones or all zeros).
float singleValue(double value) {
    constexpr double kMax = std::numeric_limits<float>::max();
    if (value > kMax) return std::numeric_limits<float>::infinity();
    if (value < -kMax) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

// The value of the flag byte's source channel; a source that names no row of
// the table (or is not a number) reads as 0.
float sourceValue(const ChannelTable& channels, float sourceChannel) {
    const float n = std::round(sourceChannel);
    if (!(n >= 0 && n <= static_cast<float>(kLastChannel))) return 0;
    return singleValue(channels[static_cast<int>(n)].value);
}

}  // namespace

void decodeFlagBits(const ChannelTable& channels, FlagBitTable& flags) {
    for (int i = 1; i <= kFlagBytes; ++i) {
        FlagByte& flag = flags[i];
        float remainder = sourceValue(channels, flag.sourceChannel);
        // Weights from 128 down to 1, subtracted from the remainder: fractions
        // fall away, 256 and more give all ones, negatives all zeros.
        for (int p = 7; p >= 0; --p) {
            const float weight = static_cast<float>(1 << p);
            const bool set = remainder >= weight;
            flag.bitValue[p + 1] = set ? 1.0f : 0.0f;
            if (set) remainder -= weight;
        }
    }
}

}  // namespace ecm
