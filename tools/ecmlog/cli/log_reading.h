// A log read from its file in one pass, for ecmlog's commands: each row handed
// on as it is read, the log's warnings told through `complain` with the
// file's name, a fault given back; and the pick of logs by the date in their preamble.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "cli/options.h"
#include "platform/failure.h"
#include "read/drive_log.h"
#include "read/log_reader.h"

namespace ecm::ecmlog {

using Complain = std::function<void(const std::string&)>;

// The log in one pass, each row to `onRow` with the one after it; its head
// (names, layout, warnings, told) when all of it reads, or the Failure that
// names the file (and line) when it cannot be read or is no log.
Result<DriveLog> readLog(const std::string& path, const LogReader::RowHandler& onRow,
                         const Complain& complain);

// When the log's drive started, by its preamble's date and time (from its
// first piece only); nothing when it has none that reads.
std::optional<ClockStart> preambleStart(const std::string& path);

// Whether the log is one of the drives --since and --until pick; a log with
// no date is left out, told, when they are given.
bool picked(const Command& command, const std::string& path, const Complain& complain);

// What --since and --until picked nothing of, for the message.
std::string pickedNothing(const Command& command);

}  // namespace ecm::ecmlog
