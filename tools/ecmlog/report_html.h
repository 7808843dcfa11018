// The drive as one self-contained HTML page: the summary, stacked time charts
// on one shared time axis (drawn in the browser by the embedded charting
// library from the drive's columns, embedded as JSON), the fuel-trim table and
// the flag bits that were set. Pure: the scripts and styles come in as text.
#pragma once

#include <string>
#include <string_view>

#include "drive_log.h"
#include "fuel_table.h"
#include "summary.h"

namespace ecm::ecmlog {

struct ReportAssets {
    std::string_view chartScript;  // the charting library, minified
    std::string_view chartStyle;
    std::string_view pageScript;  // this page's own (report_page.js)
    std::string_view pageStyle;   // report_page.css
};

std::string reportHtml(const DriveLog& log, const DriveSummary& summary, const FuelTable& fuel,
                       const ReportAssets& assets);

// The drive's columns as the page script reads them (the JSON in the page).
std::string reportData(const DriveLog& log);

// Text for HTML, and a JSON string literal safe inside a <script> element.
std::string htmlEscape(std::string_view text);
std::string jsonString(std::string_view text);

}  // namespace ecm::ecmlog
