// The log as a tidy table for spreadsheets and data tools: one heading row
// (no preamble), a clock-time column (ISO 8601, the preamble's date and time
// plus the elapsed seconds) and a block number in front, every field trimmed
// of its blanks, numbers in the text they were logged with, and the flag bits
// moved back onto the row of the packet they belong to (the last row of a
// block has them empty). Names with a comma or a quote are quoted. Pure.
#pragma once

#include <string>
#include <vector>

#include "drive_log.h"

namespace ecm::ecmlog {

std::string tidyCsv(const DriveLog& log);

// What the clock-time column lacks, each with its line: a preamble whose date
// and time do not read (line 1, the whole column empty), and rows whose moment
// has no clock time (see clockTimeText), told once, at the first of them.
std::vector<LogError> clockTimeWarnings(const DriveLog& log);

// A field as RFC 4180 writes it: quoted when it holds a comma, a quote or a line end.
std::string csvField(std::string_view text);

}  // namespace ecm::ecmlog
