#include "follow/follow_rows.h"

#include <algorithm>

#include "read/engine_bytes.h"

namespace ecm::ecmlog {

namespace {

FollowEvent newDrive(const std::vector<std::string_view>& heading) {
    FollowEvent event;
    event.kind = FollowEvent::Kind::NewDrive;
    // A raw byte's name may hold a comma, so the heading may have more fields
    // than the rows; the derived values' names, the program's own and
    // comma-free, always close it. A heading of the short layout's count is
    // the short layout.
    event.layout.rawAndFlags = heading.size() != kShortRowFields;
    const std::size_t derived = std::min<std::size_t>(heading.size(), kDerivedValues);
    for (std::size_t i = heading.size() - derived; i < heading.size(); ++i)
        event.columns.push_back(splitColumnHeading(heading[i]));
    if (heading.size() == kFullRowFields) {
        // The malfunction flag bytes by their place in the data stream, as
        // the report finds them; their names come from the heading.
        for (int byte = kFirstMalfunctionByte; byte <= kLastMalfunctionByte; ++byte)
            event.troubleBytes.emplace_back(
                trimBlanks(heading[kFirstRawField + static_cast<std::size_t>(byte) - 1]));
    }
    return event;
}

FollowEvent rowEvent(const DriveLog& head, const DriveLog::Row& row, bool troubleBytes) {
    FollowEvent event;
    event.elapsed = row.elapsed;
    event.derived = row.derived;
    if (head.hasRawAndFlagColumns) {
        event.flagBytes = row.loggedBits;
        if (troubleBytes) {
            for (int byte = kFirstMalfunctionByte; byte <= kLastMalfunctionByte; ++byte)
                event.troubleValues.push_back(row.raw[static_cast<std::size_t>(byte) - 1]);
        }
    }
    return event;
}

}  // namespace

ColumnName splitColumnHeading(std::string_view heading) {
    heading = trimBlanks(heading);
    const std::size_t gap = heading.rfind("  ");
    if (gap == std::string_view::npos) return {std::string(heading), {}};
    return {std::string(trimBlanks(heading.substr(0, gap))),
            std::string(trimBlanks(heading.substr(gap + 2)))};
}

// Follow's policy: a damaged line is skipped and told, and a drive started
// again in the same file starts the view over.
LogReader::Handlers RowReader::handlers() {
    return {
        .drive =
            [this](const DriveLog&, const std::vector<std::string_view>& heading) {
                events_.push_back(newDrive(heading));
                troubleNamed_ = !events_.back().troubleBytes.empty();
            },
        .row =
            [this](const DriveLog& head, const DriveLog::Row& row) {
                events_.push_back(rowEvent(head, row, troubleNamed_));
            },
        .pairedRow = {},
        .loggingOff =
            [this](const DriveLog&) {
                FollowEvent off;
                off.kind = FollowEvent::Kind::LoggingOff;
                events_.push_back(std::move(off));
            },
        .damaged =
            [this](const DamagedLine& damaged) {
                FollowEvent bad;
                bad.kind = FollowEvent::Kind::BadLine;
                bad.problem = damaged.problem;
                bad.line = damaged.line;
                events_.push_back(std::move(bad));
            },
    };
}

RowReader::RowReader() : reader_({}, OnDamage::Skip, handlers()) {}

std::vector<FollowEvent> RowReader::feed(std::string_view chunk) {
    events_.clear();
    // Skipping, the reader reads on past every fault: there is none to give back.
    static_cast<void>(reader_.feed(chunk));
    return std::move(events_);
}

void RowReader::restart() {
    reader_ = LogReader({}, OnDamage::Skip, handlers());
}

bool fileWasReplaced(const FileStamp& before, const FileStamp& now, std::uint64_t offsetRead) {
    return now.device != before.device || now.inode != before.inode || now.size < offsetRead;
}

}  // namespace ecm::ecmlog
