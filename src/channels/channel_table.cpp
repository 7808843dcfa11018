#include "channels/channel_table.h"

namespace ecm {

void storePacketValues(ChannelTable& channels, const std::array<std::uint8_t, 65>& packet) {
    // Byte 64 is the checksum: it belongs to the exchange, not to any channel.
    for (int n = 1; n <= kRawChannels; ++n) {
        channels[n].value = packet[n];
    }
}

}  // namespace ecm
