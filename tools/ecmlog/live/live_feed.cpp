/*
 * Builds the texts of a server-sent event stream for the live page: a drive's columns, its rows,
 * logging going off and the current state. Each function returns one complete message with a JSON
 * object as its data, put together by hand from two helpers for numbers and strings. Nothing is
 * kept between calls; times are worked out from the state and the clock value passed in.
 */
#include "live/live_feed.h"

#include <cmath>
#include <cstdio>

#include "follow/follow_status.h"
#include "text/terminal_text.h"

namespace ecm::ecmlog {

namespace {

// JSON has no NaN or infinity, so these become null.
std::string jsonNumber(double value) {
    if (!std::isfinite(value)) return "null";
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

// The blank line ends the event. The data must stay on one line, as a line feed in it would break
// the message.
std::string event(std::string_view name, const std::string& data) {
    return "event: " + std::string(name) + "\ndata: " + data + "\n\n";
}

}  // namespace

// Names from the log pass through here before entering the JSON; quotes and backslashes, including
// those the first escaping adds, get a backslash.
std::string eventJsonString(std::string_view text) {
    const std::string safe = escapedForTerminal(text);  // valid UTF-8, no control bytes
    std::string out = "\"";
    for (char c : safe) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '<') {
            out += "\\u003c";  // never "</script>" in a page that embeds it
            continue;
        }
        out += c;
    }
    return out + "\"";
}

std::string driveEvent(const FollowEvent& newDrive, const std::vector<int>& shownChannels,
                       double windowSeconds) {
    std::string columns, shown, trouble;
    for (const ColumnName& column : newDrive.columns)
        columns += (columns.empty() ? "" : ",") + std::string("{\"name\":") +
                   eventJsonString(column.name) + ",\"unit\":" + eventJsonString(column.unit) + "}";
    for (int channel : shownChannels)
        shown += (shown.empty() ? "" : ",") + std::to_string(channel - kFirstDerived);
    for (const std::string& name : newDrive.troubleBytes)
        trouble += (trouble.empty() ? "" : ",") + eventJsonString(name);
    return event("drive", "{\"columns\":[" + columns + "],\"show\":[" + shown + "],\"window\":" +
                              jsonNumber(windowSeconds) + ",\"trouble\":[" + trouble + "]}");
}

std::string rowEvent(const FollowEvent& row) {
    std::string values, trouble;
    // A value that is not finite still takes its place as null, so later values keep their
    // positions.
    for (double value : row.derived) values += (values.empty() ? "" : ",") + jsonNumber(value);
    for (int value : row.troubleValues)
        trouble += (trouble.empty() ? "" : ",") + std::to_string(value);
    return event("row", "{\"t\":" + jsonNumber(row.elapsed) + ",\"v\":[" + values +
                            "],\"trouble\":[" + trouble + "]}");
}

std::string loggingOffEvent() {
    return event("off", "{}");
}

// Before the first row there is no age, and the NAN is sent as null.
std::string stateEvent(const FollowState& state, double now) {
    return event("state", "{\"logging\":" + eventJsonString(loggingStateText(state, now)) +
                              ",\"still\":" + eventJsonString(stillText(state, now)) +
                              ",\"rate\":" + jsonNumber(rowRate(state, now)) + ",\"age\":" +
                              jsonNumber(state.everHadRow ? now - state.lastRowAt : NAN) + "}");
}

std::string keepAliveEvent() {
    // A line that starts with a colon is a comment in an event stream, so the page gets no event
    // from it.
    return ": still here\n\n";
}

}  // namespace ecm::ecmlog
