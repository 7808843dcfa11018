/*
 * Copies both tables index for index, row 0 included, so channel and flag numbers need no offset.
 */
#include "channels/frame_values.h"

namespace ecm {

FrameValues frameValuesOf(const ChannelTable& channels, const FlagBitTable& flags) {
    FrameValues values;
    for (int n = 0; n <= kLastChannel; ++n) values.channel[n] = channels[n].value;
    for (int i = 0; i <= kFlagBytes; ++i) values.bit[i] = flags[i].bitValue;
    return values;
}

}  // namespace ecm
