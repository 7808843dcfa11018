/*
 * Checks the channel and flag tables as constructed, then how storePacketValues copies packet
 * bytes 1 to 63 into the channels of the same number. The tables are filled with marker values
 * first, so a write outside that range or a byte skipped inside it shows up.
 */
#include "channels/channel_table.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace ecm {
namespace {

TEST(ChannelTable, StartsAtZeroWithEmptyTexts) {
    const ChannelTable channels;
    const FlagBitTable flags;
    for (int n = 0; n <= kLastChannel; ++n) {
        EXPECT_EQ(channels[n].value, 0) << n;
        EXPECT_TRUE(channels[n].logHeading.empty() && channels[n].displayLabel.empty() &&
                    channels[n].fieldFormat.empty())
            << n;
    }
    for (int i = 1; i <= kFlagBytes; ++i) {
        EXPECT_EQ(flags[i].sourceChannel, 0);
        for (int k = 1; k <= 8; ++k) EXPECT_EQ(flags[i].bitValue[k], 0);
    }
}

TEST(ChannelTable, PacketBytesBecomeChannels1To63) {
    ChannelTable channels;
    for (int n = 0; n <= kLastChannel; ++n) {
        // No unsigned byte can produce -5, so a row that still holds it was not written.
        channels[n].value = -5;
        channels[n].logHeading = "keep";
    }
    std::array<std::uint8_t, 65> packet{};
    // 37 is odd, so the 64 values all differ (n = 7 gives 259 % 256 = 3) and a copy shifted by one
    // slot fails.
    for (int n = 1; n <= 64; ++n) packet[n] = static_cast<std::uint8_t>(n * 37 % 256);
    packet[12] = 255;
    packet[64] = 0xA5;  // checksum
    packet[0] = 0x77;   // unused slot

    storePacketValues(channels, packet);

    for (int n = 1; n <= kRawChannels; ++n) EXPECT_EQ(channels[n].value, packet[n]) << n;
    EXPECT_EQ(channels[12].value, 255.0);
    // The checksum and the unused slot reach no channel; other rows and texts stay.
    EXPECT_EQ(channels[0].value, -5);
    for (int n = kFirstDerived; n <= kLastChannel; ++n) EXPECT_EQ(channels[n].value, -5) << n;
    for (int n = 0; n <= kLastChannel; ++n) EXPECT_EQ(channels[n].logHeading, "keep") << n;
}

TEST(ChannelTable, LaterPacketReplacesEveryByte) {
    ChannelTable channels;
    std::array<std::uint8_t, 65> first{};
    first.fill(200);
    storePacketValues(channels, first);
    std::array<std::uint8_t, 65> second{};
    second[63] = 9;
    storePacketValues(channels, second);
    // Zero bytes must be stored like others; a skipped one would leave 200 behind.
    for (int n = 1; n < kRawChannels; ++n) EXPECT_EQ(channels[n].value, 0) << n;
    EXPECT_EQ(channels[63].value, 9);
}

}  // namespace
}  // namespace ecm
