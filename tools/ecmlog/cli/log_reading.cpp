#include "cli/log_reading.h"

#include "cli/posix_file.h"

namespace ecm::ecmlog {

Result<DriveLog> readLog(const std::string& path, const LogReader::RowHandler& onRow,
                         const Complain& complain) {
    LogReader reader(path, onRow);
    Status parsed;
    const Status read = readRegularFileInPieces(path, kLogFile, [&](std::string_view piece) {
        parsed = reader.feed(piece);
        return parsed.ok();
    });
    if (!read) return read.failure();
    if (parsed) parsed = reader.finish();
    if (!parsed) return parsed.failure();
    const std::string warningPrefix = "warning: " + path + ": ";
    for (const std::string& warning : reader.head().warnings) complain(warningPrefix + warning);
    return reader.head();
}

namespace {

// A log's head as its first piece gives it: the preamble and heading. Whether
// the log itself reads is told when it is read.
DriveLog firstPieceHead(const std::string& path) {
    LogReader reader(path, [](const DriveLog&, const DriveLog::Row&, const DriveLog::Row*) {});
    const Status read = readRegularFileInPieces(path, kLogFile, [&](std::string_view piece) {
        // A fault is found again, and told, by the whole read.
        static_cast<void>(reader.feed(piece));
        return false;
    });
    return read ? reader.head() : DriveLog{};
}

// The date of a log's preamble: empty when it has none that reads as YYYY-MM-DD.
std::string preambleDate(const std::string& path) {
    const DriveLog head = firstPieceHead(path);
    return clockStart(head) ? head.dateText : std::string();
}

}  // namespace

std::optional<ClockStart> preambleStart(const std::string& path) {
    return clockStart(firstPieceHead(path));
}

bool picked(const Command& command, const std::string& path, const Complain& complain) {
    if (command.since.empty() && command.until.empty()) return true;
    const std::string date = preambleDate(path);
    if (date.empty()) {
        complain("warning: " + path + ": no date as YYYY-MM-DD in its first line; left out");
        return false;
    }
    return date >= command.since && (command.until.empty() || date <= command.until);
}

std::string pickedNothing(const Command& command) {
    return "no log given starts between " +
           (command.since.empty() ? std::string("any date") : command.since) + " and " +
           (command.until.empty() ? std::string("any date") : command.until);
}

}  // namespace ecm::ecmlog
