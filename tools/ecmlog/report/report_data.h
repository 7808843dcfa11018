// The drive as the report's scripts read it: one JSON object in the page with
// the number of rows, the time axis, the logging breaks, the clock at the
// start, every column (name, kind, unit, its values packed as packed_column.h
// tells), the charts a drive opens with, the events, and the fuel table's
// rules, so the page recounts the table for a zoomed range by the same ones. Made row by row
// (ReportData), the columns kept in temporary files until the end, so a long drive is not held in
// memory. Pure but for those files.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/drive_events.h"
#include "platform/failure.h"
#include "read/drive_log.h"
#include "report/packed_column.h"
#include "report/spilled_column.h"
#include "text/text_output.h"

namespace ecm::ecmlog {

Result<std::string> reportData(const DriveLog& log, const std::vector<DriveEvent>& events);

// The same, fed the rows as LogReader gives them.
class ReportData {
  public:
    void add(const DriveLog& head, const DriveLog::Row& row, const DriveLog::Row* next);
    // The JSON object; a failure of the temporary files ends it.
    Status write(const DriveLog& head, const std::vector<DriveEvent>& events, TextOutput& out);

  private:
    Status writeColumn(const DriveLog& head, std::size_t field, TextOutput& out);

    std::size_t rows_ = 0;
    bool timesInHundredths_ = true;
    ByteFunctionFinder functions_;  // the derived values that are a raw byte's function
    int lastBlock_ = 0;
    std::vector<std::size_t> breaks_;  // rows that start a logging period, but the first
    std::unique_ptr<SpilledColumn> times_;
    std::vector<std::unique_ptr<SpilledColumn>> columns_;  // field 1 on
};

// A JSON string literal safe inside a <script> element.
std::string jsonString(std::string_view text);

}  // namespace ecm::ecmlog
