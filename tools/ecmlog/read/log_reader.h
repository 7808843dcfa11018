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
#include <optional>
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

// A piece of a log's rows read apart from the rest (LogReader::readPiece,
// on any thread), then fed in file order (LogReader::feedPiece), which gives
// its rows their lines, blocks and pairing as feed() would have.
struct RowPiece {
    std::vector<DriveLog::Row> rows;     // `line` counts from 1 in the piece until it is fed
    std::vector<int> emptyBefore;        // for each row, the empty lines just before it
    int emptyAfter = 0;                  // after the last row
    int lines = 0;                       // read, up to and with a damaged one
    std::optional<DamagedLine> damaged;  // the first, its line in the piece; the rest unread
    // Once fed: the row before the first (the last of the pieces fed before,
    // its text kept in `beforeText`), which is paired with it.
    std::optional<DriveLog::Row> before;
    std::string beforeText;
    bool atEnd = false;  // the log's last piece: `before` is the last row, paired with none

    void clear();
    // Each row with the next, as pairedRow has them, that this piece completes:
    // `before` with the first; within; and at the end the last row with none.
    template <typename Handler>
    void forEachPair(Handler&& handler) const {
        if (before) {
            if (!rows.empty()) handler(*before, &rows.front());
            if (atEnd) handler(*before, nullptr);
        }
        for (std::size_t r = 0; r + 1 < rows.size(); ++r) handler(rows[r], &rows[r + 1]);
    }
};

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

    // Reading in pieces, for the whole-file commands (OnDamage::Refuse):
    // the preamble, heading and first row by feedUntilRows(), which leaves
    // `bytes` at the line after it; then pieces of whole lines, each ended by
    // its '\n', read by readPiece() (const, on any thread: it reads only the
    // layout and names, which no longer change) and fed in file order by
    // feedPiece(); the last bytes, a line without its end, by feed(), then
    // finish() (endPiece() first gives the pair finish() completes).
    Status feedUntilRows(std::string_view& bytes);
    bool readyForPieces() const;
    void readPiece(std::string_view lines, RowPiece& piece) const;
    Status feedPiece(RowPiece& piece);
    void endPiece(RowPiece& piece) const;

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
    Status feedLines(std::string_view bytes);
    void keepPendingText();
    void place(DriveLog::Row& row);
    void setBefore(RowPiece& piece) const;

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
