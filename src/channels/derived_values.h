// The 21 engineering values in channels 64-84, computed from the raw bytes in
// channels 1-63, with their 45-character labels and 15-character field formats.
#pragma once

#include "channels/channel_table.h"

namespace ecm {

void computeDerivedValues(ChannelTable& channels);

}  // namespace ecm
