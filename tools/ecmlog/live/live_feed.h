// What the live page is sent, as server-sent events: "drive" (the columns'
// names and units, the ones to show, the window, the trouble-code bytes),
// "row" (elapsed, the derived values, the trouble bytes), "off" (logging
// switched off) and "state" (the logging state, the stillness, the rate and
// the last row's age in seconds, null before any).
// Each text is one whole event, data as JSON. Pure.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "follow/follow_rows.h"
#include "follow/follow_window.h"

namespace ecm::ecmlog {

// `text` as a JSON string, quotes included; bytes that are not valid UTF-8
// or are control bytes are escaped first as the terminal's are.
std::string eventJsonString(std::string_view text);

std::string driveEvent(const FollowEvent& newDrive, const std::vector<int>& shownChannels,
                       double windowSeconds);
std::string rowEvent(const FollowEvent& row);
std::string loggingOffEvent();
std::string stateEvent(const FollowState& state, double now);
// A comment line: keeps the stream open through idle proxies, and tells a
// server that the client went away.
std::string keepAliveEvent();

}  // namespace ecm::ecmlog
