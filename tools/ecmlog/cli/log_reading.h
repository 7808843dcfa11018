// A log read from its file in one pass, for ecmlog's commands: the file cut
// into pieces at line ends, the pieces' rows read on several threads and fed
// to the reader in file order, each row handed on with the one after it; the
// log's warnings told through `complain` with the file's name, a fault given
// back (the first in the file, as one thread would find it); and the pick of
// logs by the date in their preamble. A few pieces are in memory at a time,
// whatever the log's length.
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

// What a command does with one piece's rows on a thread of its own: `add`
// each pair of rows the piece completes (as LogReader's pairedRow has them),
// `finish` after the last (where given), then `merge` what it made into the
// whole, on the reading thread, the pieces in file order. For work that is
// heavy a row and whose result a merge puts together exactly; the rest is
// done in `onRow`.
struct PieceWork {
    LogReader::RowHandler add;
    std::function<void(const DriveLog& head)> merge;
    std::function<void(const DriveLog& head)> finish;
};

struct LogHandlers {
    // Each row with the one after it, in file order, on the reading thread.
    LogReader::RowHandler onRow;
    // A fresh PieceWork for each piece; none: the rows go to onRow alone.
    std::function<PieceWork()> pieceWork;
};

// The log in one pass; its head (names, layout, warnings, told) when all of
// it reads, or the Failure that names the file (and line) when it cannot be
// read or is no log.
Result<DriveLog> readLog(const std::string& path, const LogHandlers& handlers,
                         const Complain& complain);
Result<DriveLog> readLog(const std::string& path, const LogReader::RowHandler& onRow,
                         const Complain& complain);

// The same with the threads and the size of the file's reads given (the tests
// cut a small log into many pieces); readLog reads kReadChunk at a time.
struct PieceSetup {
    int threads = 1;
    std::size_t readBytes = 0;  // 0: kReadChunk
};
Result<DriveLog> readLog(const std::string& path, const LogHandlers& handlers,
                         const Complain& complain, PieceSetup setup);

// The threads the pieces are read on: ECMLOG_THREADS (`setting`, null when it
// is not set), else one a core; a setting that is not a whole number from 1
// to kMostReadingThreads is refused, naming it.
inline constexpr int kMostReadingThreads = 256;
Result<int> readingThreads(const char* setting, unsigned cores);
// This run's: by ECMLOG_THREADS and this machine's cores.
Result<int> readingThreads();

// When the log's drive started, by its preamble's date and time (from its
// first piece only); nothing when it has none that reads.
std::optional<ClockStart> preambleStart(const std::string& path);

// Whether the log is one of the drives --since and --until pick; a log with
// no date is left out, told, when they are given.
bool picked(const Command& command, const std::string& path, const Complain& complain);

// What --since and --until picked nothing of, for the message.
std::string pickedNothing(const Command& command);

}  // namespace ecm::ecmlog
