// Reads a data log that ecmlink wrote, for --replay: CR LF lines, a "Date:"
// preamble, a heading row, then rows of the full layout (log/log_layout.h)
// whose fields 2-64 are the 63 raw bytes as number items (" 128 "). Empty
// lines between logging blocks are passed over. A damaged row is skipped with
// a warning naming its line; a log without raw-byte columns is refused outright.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "log/log_layout.h"
#include "platform/failure.h"
#include "protocol.h"

namespace ecm::sim {

// The log's raw-byte columns are the packet's data bytes, one for one.
static_assert(kRawBytes == kDataBytes);

struct ReplayLog {
    std::vector<DataBytes> packets;     // one per good row, in file order
    std::vector<std::string> warnings;  // one per skipped row
};

// A failure with the reason when the text is not a log with raw bytes, or has
// no usable row at all.
Result<ReplayLog> parseReplayLog(std::string_view text);

}  // namespace ecm::sim
