// Reader of the channel definition file ("ecmdata.csv"): exactly 333 fields, a
// comma or a line end ending each, laid into the channel table (63 records of
// number, log heading, display label) and the flag-bit table (16 groups of
// source channel and eight bit names, least significant bit first).
#pragma once

#include <string>
#include <string_view>

#include "channels/channel_table.h"
#include "platform/failure.h"

namespace ecm {

// Parses the file's content into the tables. On bad input it gives a failure
// that names the file, the line and the field and says what is wrong, and
// leaves both tables as they were. On success it sets the
// texts of the channels the records name and the sources and bit names of all
// 16 flag bytes; values, formats, bit values and unnamed rows stay as they are.
Status parseChannelDefinitions(std::string_view content, std::string_view fileName,
                               ChannelTable& channels, FlagBitTable& flags);

}  // namespace ecm
