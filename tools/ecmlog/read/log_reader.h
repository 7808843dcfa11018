// The one reader of a data log: the file's bytes fed in pieces of any size,
// each whole line judged once, with memory that does not grow with the log.
// Out come the drive's heading, its rows, the empty lines of logging switched
// off, and damaged lines; what a damaged line does is the caller's policy:
// the whole-file commands refuse the log there (feed gives the Failure),
// follow skips the line, is told why, and reads on. Pure: bytes in, events out.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/failure.h"
#include "read/drive_log.h"

namespace ecm::ecmlog {

// What a damaged line does to the reading.
enum class OnDamage {
    Refuse,  // the log is refused at its first damaged line: feed() gives the Failure
    Skip,    // the line is handed to `damaged` and left out; a preamble or heading
             // anywhere starts a drive over (a log started again in the same file)
};

// A line the reader left out, and why: what is wrong with it is data for the
// caller to show, not a failure of the reading.
struct DamagedLine {
    int line = 0;         // in the file, from 1
    std::string problem;  // as the whole-file commands word it, without the file and line
};

// No row of a data log comes near this; a longer line is no log's, and
// reading on would hold it whole.
inline constexpr std::size_t kLongestLine = std::size_t{1} << 20;

class LogReader {
  public:
    using RowHandler = std::function<void(const DriveLog& head, const DriveLog::Row& row,
                                          const DriveLog::Row* next)>;
    struct Handlers {
        // A drive's heading was read: the preamble is in the head, `heading`
        // holds the heading's fields (the layout is known at the first row).
        std::function<void(const DriveLog& head, const std::vector<std::string_view>& heading)>
            drive;
        // Each row as soon as it is read; it and its text live only for the call.
        std::function<void(const DriveLog& head, const DriveLog::Row& row)> row;
        // Each row once the row after it is read (`next`, in any block; null
        // for the last), so that the flag bits logged one packet behind reach
        // their own row (ownBits).
        RowHandler pairedRow;
        // An empty line: logging was switched off.
        std::function<void(const DriveLog& head)> loggingOff;
        // OnDamage::Skip: each line left out.
        std::function<void(const DamagedLine& line)> damaged;
    };

    LogReader(std::string fileName, OnDamage onDamage, Handlers handlers);
    // The whole-file commands' reader: rows paired, a damaged line refused.
    LogReader(std::string fileName, RowHandler onRow);

    // The whole lines `bytes` completes. With OnDamage::Refuse, the Failure
    // names the file and line of the first fault; no more rows then.
    Status feed(std::string_view bytes);
    // The end of the file: its last line (cut off: left out with a warning),
    // the last paired row, and the layout of a log without rows.
    Status finish();

    // The log without its rows: names, layout, preamble and warnings, and
    // `blocks` so far; the layout is known from the first row on.
    const DriveLog& head() const { return head_; }
    std::size_t rows() const { return rows_; }
    // Whether a drive's heading has been read (and no damage or new preamble since).
    bool hasHeading() const { return stage_ == Stage::Rows; }
    // Bytes held for a line not yet ended.
    std::size_t pendingBytes() const { return carry_.size(); }

  private:
    enum class Stage { Preamble, Heading, Rows };

    Status line(std::string_view text, bool ended);
    Status damage(int line, std::string problem);
    Status driveStart(std::string_view text, bool ended);
    Status heading(std::string_view text, bool ended);
    Status row(std::string_view text);
    Status layout(std::size_t firstRowFields);
    void newDrive();
    Status tooLong();

    DriveLog head_;
    OnDamage onDamage_;
    Handlers handlers_;
    std::string carry_;          // a line not yet ended by this piece
    bool skippingLine_ = false;  // the rest of a line too long to be a row
    std::string headingText_;    // kept until the first row tells the layout
    int headingLine_ = 2;
    Stage stage_ = Stage::Preamble;
    bool layoutKnown_ = false, inBlock_ = false;
    std::array<std::string, 2> rowTexts_;  // the pending paired row's and the newest's
    std::array<DriveLog::Row, 2> slots_;
    int pending_ = -1;  // the slot of the paired row waiting for its next, or -1
    int lineNumber_ = 0;
    std::size_t rows_ = 0;
    std::vector<std::string_view> fields_;
};

}  // namespace ecm::ecmlog
