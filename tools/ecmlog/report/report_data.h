// The drive as the report's scripts read it: one JSON object in the page with
// the number of rows, the time axis, the logging breaks, the clock at the
// start, every column (name, kind, unit, its values packed as packed_column.h
// tells), the charts a drive opens with, the events, and the fuel table's
// rules, so the page recounts the table for a zoomed range by the same ones.
// Made piece by piece (ReportPiece, each on a thread of its own), the pieces
// merged in file order into ReportData, whose columns are kept in temporary
// files until the end, so a long drive is not held in memory (a derived value
// that follows one raw byte needs no file while it does); then each column
// packed on a thread of its own and written in order. Pure but for those
// files.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/drive_events.h"
#include "platform/failure.h"
#include "read/drive_log.h"
#include "report/packed_column.h"
#include "report/spilled_column.h"
#include "report/spilled_text.h"
#include "text/text_output.h"

namespace ecm::ecmlog {

Result<std::string> reportData(const DriveLog& log, const std::vector<DriveEvent>& events);

// Runs every task once, at the same time where it can, and returns when all
// are done; where none is given, write() runs them one after another.
using RunTasks = std::function<void(const std::vector<std::function<void()>>& tasks)>;

// The report's part of a piece of the drive's rows, made on a thread of its
// own: each column's values as its temporary file keeps them, the logging
// breaks, whether the times are whole hundredths, and the derived values that
// follow one raw byte in these rows. Rows as LogReader pairs them.
class ReportPiece {
  public:
    void add(const DriveLog& head, const DriveLog::Row& row, const DriveLog::Row* next);
    // After the last row.
    void finish(const DriveLog& head);

  private:
    friend class ReportData;
    void start(const DriveLog& head);
    void clear();

    std::size_t expectedRows_ = 0;  // as many as the pieces before had
    std::size_t rows_ = 0;
    int firstBlock_ = 0, lastBlock_ = 0;
    // Rows of the piece that start a logging period, but its first.
    std::vector<std::size_t> breaks_;
    bool timesInHundredths_ = true;
    std::vector<SpilledColumn::Gathered> columns_;  // the time axis, then field 1 on
    std::vector<std::uint8_t> raw_;                 // each row's raw bytes, for the finder
    std::vector<double> derived_;                   // each row's derived values
    ByteFunctionFinder functions_;
    std::uint32_t negativeZeros_ = 0;  // bit v: derived value v was -0 in a row
};

// The drive's pieces put together.
class ReportData {
  public:
    // An empty piece for rows after the ones merged (on any thread, while
    // another merges): it looks for the derived values that follow a raw byte
    // only among the ones that still do, and gathers its values in the memory
    // of a piece merged before.
    ReportPiece nextPiece();
    // The pieces in file order, each once it is finished; `piece` is left
    // empty, its memory kept for a later one.
    void merge(const DriveLog& head, ReportPiece& piece);
    // Every row of a log read whole, as one piece.
    void addRows(const DriveLog& log);
    // The JSON object, each column packed by a task of `run`'s, once: each
    // column's temporary file goes as soon as it is packed. A failure of the
    // temporary files ends it.
    Status write(const DriveLog& head, const std::vector<DriveEvent>& events, TextOutput& out,
                 const RunTasks& run = {});

  private:
    void appendRows(const DriveLog& head, const ReportPiece& piece,
                    const std::vector<ByteFunctionFinder::Lost>& lost);
    void release(const DriveLog& head, std::size_t value,
                 const std::optional<ByteFunctionFinder::Function>& before);
    Status writeColumn(const DriveLog& head, std::size_t field, TextOutput& out);
    void packColumns(const DriveLog& head, const RunTasks& run, std::vector<SpilledText>& packed,
                     std::vector<Status>& packing);

    std::mutex mutex_;  // over what nextPiece() reads: the finder, the pieces' rows, spent_
    std::vector<ReportPiece> spent_;
    std::size_t rows_ = 0, mostPieceRows_ = 0;
    bool timesInHundredths_ = true;
    ByteFunctionFinder functions_;  // the derived values that are a raw byte's function
    int lastBlock_ = 0;
    std::vector<std::size_t> breaks_;  // rows that start a logging period, but the first
    std::unique_ptr<SpilledColumn> times_;
    std::vector<std::unique_ptr<SpilledColumn>> columns_;  // field 1 on
    // Per derived value: while it is a raw byte's function (and never -0,
    // which its table would give back as 0), its rows are that byte's and the
    // table's, not in its file; when it stops being one, its rows so far are
    // written from them.
    std::vector<bool> held_;
    Status released_;  // a failure of the temporary files in writing them
};

// A JSON string literal safe inside a <script> element.
std::string jsonString(std::string_view text);

}  // namespace ecm::ecmlog
