// Splits each flag byte's source channel value into eight bit values by the
// weights 128 ... 1 on the single-precision value.
#pragma once

#include "channels/channel_table.h"

namespace ecm {

void decodeFlagBits(const ChannelTable& channels, FlagBitTable& flags);

}  // namespace ecm
