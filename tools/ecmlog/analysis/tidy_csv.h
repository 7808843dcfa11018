// The log as a tidy table for spreadsheets and data tools: one heading row
// (no preamble), a clock-time column (ISO 8601, the preamble's date and time
// plus the elapsed seconds) and a block number in front, every field trimmed
// of its blanks, numbers in the text they were logged with, and the flag bits
// moved back onto the row of the packet they belong to (the last row of a
// block has them empty). Names with a comma or a quote are quoted. Written
// row by row (TidyCsvWriter) as the log is read. Pure.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "read/drive_log.h"
#include "text/text_output.h"

namespace ecm::ecmlog {

std::string tidyCsv(const DriveLog& log);

// Rows as the tidy CSV writes them, for the rows of a piece of the log made
// on a thread of its own (each pair as LogReader gives them); the writer's
// merge() writes them in file order.
class TidyCsvPiece {
  public:
    void add(const DriveLog& head, const DriveLog::Row& row, const DriveLog::Row* next);
    const std::string& text() const { return text_; }
    void clearText() { text_.clear(); }

  private:
    bool started_ = false;
    std::optional<ClockStart> start_;
    std::string text_;
    std::vector<std::string_view> fields_, next_;
};

// The same, fed the rows as LogReader gives them, one by one or a piece's at a time.
class TidyCsvWriter {
  public:
    explicit TidyCsvWriter(TextOutput& out) : out_(out) {}
    void add(const DriveLog& head, const DriveLog::Row& row, const DriveLog::Row* next);
    void merge(const DriveLog& head, const TidyCsvPiece& piece);
    // The heading row of a log without rows.
    void finish(const DriveLog& head);

  private:
    void heading(const DriveLog& head);

    TextOutput& out_;
    bool headed_ = false;
    TidyCsvPiece rows_;
};

// clockTimeWarnings, fed the rows as LogReader gives them.
class ClockTimeCheck {
  public:
    void add(const DriveLog& head, const DriveLog::Row& row);
    std::vector<LogWarning> finish(const DriveLog& head) const;

  private:
    bool started_ = false;
    std::optional<ClockStart> start_;
    std::size_t rows_ = 0;  // without a clock time
    int firstLine_ = 0;
};

// What the clock-time column lacks, each with its line: a preamble whose date
// and time do not read (line 1, the whole column empty), and rows whose moment
// has no clock time (see clockTimeText), told once, at the first of them.
std::vector<LogWarning> clockTimeWarnings(const DriveLog& log);

// A field as RFC 4180 writes it: quoted when it holds a comma, a quote or a line end.
std::string csvField(std::string_view text);

}  // namespace ecm::ecmlog
