// The drive as the report's scripts read it: one JSON object in the page with
// the time axis, the logging breaks, the clock at the start, every column
// (name, kind, unit, values by value or in runs), the charts a drive opens
// with, the events, and the fuel table's rules, so the page recounts the
// table for a zoomed range by the same ones. Pure.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "drive_events.h"
#include "drive_log.h"

namespace ecm::ecmlog {

std::string reportData(const DriveLog& log, const std::vector<DriveEvent>& events);

// A JSON string literal safe inside a <script> element.
std::string jsonString(std::string_view text);

}  // namespace ecm::ecmlog
