// The report page's sections, each a piece of HTML made from a drive's
// figures: the summary with the figures in view, the time charts' controls,
// the events, the scatter plot and histogram, and the flag bits. Pure.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "analysis/drive_events.h"
#include "analysis/summary.h"
#include "read/drive_log.h"

namespace ecm::ecmlog {

std::string tag(const char* name, const std::string& body, const std::string& attributes = "");
std::string summarySection(const DriveLog& log, const DriveSummary& s);
std::string flagSection(const DriveSummary& s);
std::string chartsSection(bool hasClock);
std::string eventsSection(const std::vector<DriveEvent>& events);
std::string plotsSection();
// A script element's text, unable to close the element early.
std::string scriptText(std::string_view code);

struct ReportAssets;
// The page up to its <body>: the title, the styles, and the script that
// keeps any script error for the tests (first of all).
std::string pageHead(const std::string& title, const ReportAssets& assets);
// From the end of the drive's data to the end of the page: the scripts.
std::string pageEnd(const ReportAssets& assets);

}  // namespace ecm::ecmlog
