// The texts of the comma-separated data log, made from the tables alone: the
// preamble line, the heading row and one data row per good packet. Each text
// ends with the file's line end; writing them to the file is the program's.
#pragma once

#include <string>
#include <string_view>

#include "channels/channel_table.h"
#include "channels/frame_values.h"
#include "log/log_layout.h"

namespace ecm {

// "Date:<date> Time:<time>", the first line of every log.
std::string logPreamble(std::string_view date, std::string_view time);
// "Elapsed(s)", then the raw bytes' and bits' log headings, then the derived
// channels' display labels without their leading blanks.
std::string logHeadingRow(const ChannelTable& channels, const FlagBitTable& flags,
                          LogColumns columns);
// The row of a frame's values, `elapsed` seconds after the program started.
std::string logDataRow(const FrameValues& values, float elapsed, LogColumns columns);
// The same for the values the tables hold now.
std::string logDataRow(const ChannelTable& channels, const FlagBitTable& flags, float elapsed,
                       LogColumns columns);
// The empty line at each switch-off of logging.
std::string logBreak();

// The texts of a row's fields.
std::string elapsedText(float seconds);
std::string logValueText(double value);

}  // namespace ecm
