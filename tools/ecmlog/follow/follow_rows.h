// The growing log read a chunk at a time by the log reader (read/log_reader.h),
// whole rows only, as follow takes them: each line becomes an event, the
// heading of a drive (a preamble or heading starts the drive over, wherever
// it stands), a row of values, the empty line of logging switched off, or a
// damaged line, skipped and told. Pure: chunks in, events out; the file and
// its replacement are the caller's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "log/log_layout.h"
#include "read/log_reader.h"

namespace ecm::ecmlog {

// A derived value's heading split into its name and unit:
// "Engine Speed  RPM" is "Engine Speed" in "RPM".
struct ColumnName {
    std::string name;
    std::string unit;  // empty where the heading has none
};
ColumnName splitColumnHeading(std::string_view heading);

struct FollowEvent {
    enum class Kind { NewDrive, Row, LoggingOff, BadLine };
    Kind kind = Kind::Row;
    // NewDrive: the derived columns' names, channel order, and the layout.
    std::vector<ColumnName> columns;
    LogColumns layout;
    // NewDrive: the names of the raw bytes that hold trouble codes (the
    // malfunction flag bytes, engine_bytes.h); Row: their values, in that order.
    std::vector<std::string> troubleBytes;
    std::vector<int> troubleValues;
    // Row: the elapsed seconds, the derived values and the flag bytes as
    // logged (zero in a log without them).
    double elapsed = 0;
    std::array<double, kDerivedValues> derived{};
    std::array<std::uint8_t, kFlagBytes> flagBytes{};
    // BadLine: what is wrong with the line, as the log reader words it, and
    // its line in the file.
    std::string problem;
    int line = 0;
};

class RowReader {
  public:
    RowReader();
    // Its reader tells it the lines' events: it stays where it is made.
    RowReader(const RowReader&) = delete;
    RowReader& operator=(const RowReader&) = delete;
    // The events of the whole lines that `chunk` completes.
    std::vector<FollowEvent> feed(std::string_view chunk);
    // The file was replaced: what is held belongs to the old one.
    void restart();
    bool hasHeading() const { return reader_.hasHeading(); }
    // Bytes held for a line not yet ended.
    std::size_t pendingBytes() const { return reader_.pendingBytes(); }

  private:
    LogReader::Handlers handlers();

    std::vector<FollowEvent> events_;  // of the chunk being fed
    bool troubleNamed_ = false;        // the drive's heading names the malfunction bytes
    LogReader reader_;
};

// Whether the file at the log's name is another one than the one being read:
// a new inode, or one shorter than what was read of it.
struct FileStamp {
    std::uint64_t device = 0, inode = 0, size = 0;
};
bool fileWasReplaced(const FileStamp& before, const FileStamp& now, std::uint64_t offsetRead);

}  // namespace ecm::ecmlog
