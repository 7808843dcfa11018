// The scripts and styles the report embeds, compiled in from files at build
// time (embed_files.cmake): this page's own always, the charting library
// (fetched with npm ci) only in a build with the report.
#pragma once

#include <string_view>

namespace ecm::ecmlog::assets {

extern const std::string_view kPageScript;   // page/*.js, one after the other
extern const std::string_view kPageStyle;    // page/page.css
extern const std::string_view kChartScript;  // uPlot's minified script
extern const std::string_view kChartStyle;   // uPlot's style sheet

}  // namespace ecm::ecmlog::assets
