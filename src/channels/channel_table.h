// The channel table (rows 0-100; 1-63 raw bytes of the last good packet, 64-84
// derived values, the rest spare) and the flag-bit table (16 flag bytes of
// eight bits, bit k-1 at index k). Plain fixed arrays indexed from 1.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace ecm {

inline constexpr int kLastChannel = 100;
inline constexpr int kRawChannels = 63;
inline constexpr int kFirstDerived = 64;
inline constexpr int kLastDerived = 84;
inline constexpr int kFlagBytes = 16;

struct Channel {
    double value = 0;
    std::string logHeading;
    std::string displayLabel;
    std::string fieldFormat;
};

struct ChannelTable {
    std::array<Channel, kLastChannel + 1> rows{};
    Channel& operator[](int n) { return rows[n]; }
    const Channel& operator[](int n) const { return rows[n]; }
};

struct FlagByte {
    float sourceChannel = 0;
    std::array<std::string, 9> bitName{};  // 1-8, least significant bit first
    std::array<float, 9> bitValue{};       // 1-8, 0 or 1
};

struct FlagBitTable {
    std::array<FlagByte, kFlagBytes + 1> bytes{};  // 1-16
    FlagByte& operator[](int i) { return bytes[i]; }
    const FlagByte& operator[](int i) const { return bytes[i]; }
};

// Sets channels 1-63 to data bytes 1-63 of a good packet; byte 64 is not kept.
void storePacketValues(ChannelTable& channels, const std::array<std::uint8_t, 65>& packet);

}  // namespace ecm
