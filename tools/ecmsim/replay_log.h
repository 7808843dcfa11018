// Reads a data log that ecmlink wrote, for --replay: CR LF lines, a "Date:"
// preamble, a heading row, then rows of 213 fields whose fields 2-64 are the
// 63 raw bytes as number items (" 128 "). Empty lines between logging blocks
// are passed over. A damaged row is skipped with a warning naming its line;
// a log without raw-byte columns (the 22-field form) is refused outright.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "protocol.h"

namespace ecm::sim {

inline constexpr std::size_t kFullRowFields = 213;
inline constexpr std::size_t kShortRowFields = 22;

struct ReplayLog {
    std::vector<DataBytes> packets;     // one per good row, in file order
    std::vector<std::string> warnings;  // one per skipped row
};

// False with a reason when the text is not a log with raw bytes, or has no
// usable row at all.
bool parseReplayLog(std::string_view text, ReplayLog& log, std::string& reason);

}  // namespace ecm::sim
