// A log read from its file in one pass, for ecmlog's commands: each row handed
// on as it is read, the log's warnings and any fault told through `complain`
// with the file's name; and the pick of logs by the date in their preamble.
#pragma once

#include <functional>
#include <string>

#include "cli/options.h"
#include "read/drive_log.h"

namespace ecm::ecmlog {

using Complain = std::function<void(const std::string&)>;

// The log in one pass, each row to `onRow`; its head (names, layout,
// warnings, told) in `head`. False, told, when it cannot be read or is no log.
bool readLog(const std::string& path, const LogReader::RowHandler& onRow, DriveLog& head,
             const Complain& complain);

// Whether the log is one of the drives --since and --until pick; a log with
// no date is left out, told, when they are given.
bool picked(const Command& command, const std::string& path, const Complain& complain);

// What --since and --until picked nothing of, for the message.
std::string pickedNothing(const Command& command);

}  // namespace ecm::ecmlog
