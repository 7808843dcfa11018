// The values one frame shows: every channel's value and every flag bit,
// copied out of the tables at one moment. A row and a page read them from the
// copy, so nothing that changes the tables afterwards changes what they show.
#pragma once

#include <array>

#include "channels/channel_table.h"

namespace ecm {

struct FrameValues {
    std::array<double, kLastChannel + 1> channel{};          // by channel number
    std::array<std::array<float, 9>, kFlagBytes + 1> bit{};  // [flag byte 1-16][bit 1-8]
};

FrameValues frameValuesOf(const ChannelTable& channels, const FlagBitTable& flags);

}  // namespace ecm
