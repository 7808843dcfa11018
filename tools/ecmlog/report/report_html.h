// The drive as one self-contained HTML page: the summary with the figures of
// the zoomed range beside the whole drive's, stacked time charts on one shared
// time axis with the events marked (drawn in the browser by the embedded
// charting library from the drive's columns, embedded as JSON), the events,
// the fuel-trim table, a scatter plot and a histogram, and the flag bits that
// were set. Pure: the scripts and styles come in as text. Written as it is
// made, the drive's columns last, from a ReportData fed piece by piece.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "analysis/drive_events.h"
#include "analysis/fuel_table.h"
#include "analysis/learn_correction.h"
#include "analysis/summary.h"
#include "platform/failure.h"
#include "read/drive_log.h"
#include "report/report_data.h"
#include "text/text_output.h"

namespace ecm::ecmlog {

struct ReportAssets {
    std::string_view chartScript;  // the charting library, minified
    std::string_view chartStyle;
    std::string_view pageScript;  // this page's own (page/*.js)
    std::string_view pageStyle;   // page/page.css
};

// The whole page in a string, for the tests; the Failure of a column's
// temporary file.
Result<std::string> reportHtml(const DriveLog& log, const DriveSummary& summary,
                               const FuelTable& fuel, const std::vector<DriveEvent>& events,
                               const ReportAssets& assets);

// What a log read in one pass gives the page: `head` is the log without its
// rows, and the figures were made from them as they came.
struct ReportFigures {
    const DriveLog& head;
    const DriveSummary& summary;
    const FuelTable& fuel;
    const std::vector<DriveEvent>& events;
    const DriveCorrection& correction;
    const std::string& card;  // the drive card's text
};

// The same page for a log read in one pass: `data` has been fed the rows, and
// its columns are packed by `run`'s tasks. A failure of data's temporary files
// ends it.
Status writeReportHtml(const ReportFigures& figures, ReportData& data, const ReportAssets& assets,
                       TextOutput& out, const RunTasks& run = {});

// Text for HTML.
std::string htmlEscape(std::string_view text);

}  // namespace ecm::ecmlog
