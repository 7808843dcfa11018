// Whether an old file under the log's name holds a drive that must be kept,
// and the name it is kept under. Pure: the program reads the file's start
// and moves it; these rules only look at the text. A drive is anything
// beyond a preamble line and a heading row, and its kept name tells it by
// the date and time of its preamble: ECMLOG.CSV -> ECMLOG-2027-01-04-1932.CSV.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ecm {

// Bytes of a file's start enough to see past its preamble and heading row.
inline constexpr std::size_t kDriveStartBytes = 65536;

// `start` is the file's first bytes, `whole` whether that is all of it. True
// when the file holds more than a preamble line and a heading row (blank lines
// after them aside), when it is no log (its first line is no preamble), or
// when its start is cut before that can be told. An empty file holds nothing.
bool holdsDrive(std::string_view start, bool whole);

// The name the old file `logName` is kept under: the log's stem, the date and
// the hour and minute of its preamble, then its extension; "-kept" where the
// preamble tells no date. `attempt` 0 is the first choice; a later attempt
// (the name before was taken) adds "-2", "-3" and so on.
std::string keptDriveName(const std::string& logName, std::string_view start, int attempt);

}  // namespace ecm
