#include "follow/follow_status.h"

#include <cmath>
#include <cstdio>

namespace ecm::ecmlog {

namespace {

std::string formatted(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

std::string loggingStateText(const FollowState& state, double now) {
    if (!state.everHadRow && state.drives == 0) return "waiting for the log";
    if (!state.loggingOn) return "logging off";
    if (now - state.lastRowAt >= kStillSeconds) return "no rows";
    return "logging";
}

std::string stillText(const FollowState& state, double now) {
    if (!state.everHadRow) return {};
    const double still = now - state.lastRowAt;
    if (still < kStillSeconds) return {};
    return "no rows for " + formatted("%.0f", std::floor(still)) + " s \u2014 logging off?";
}

std::string rateText(double rowsPerSecond) {
    return formatted("%.1f", rowsPerSecond) + " rows/s";
}

std::string valueText(double value, const std::string& unit) {
    if (!std::isfinite(value)) return "--";
    const double size = std::fabs(value);
    const char* format = size >= 100 ? "%.0f" : size >= 10 ? "%.1f" : "%.2f";
    std::string text = formatted(format, value);
    if (text == "-0" || text == "-0.0" || text == "-0.00") text.erase(0, 1);
    return unit.empty() ? text : text + " " + unit;
}

std::string windowText(double seconds) {
    if (seconds < 60) return formatted("%.0f", seconds) + " s";
    return formatted(std::fmod(seconds, 60) == 0 ? "%.0f" : "%.1f", seconds / 60) + " min";
}

std::string tooSmallText(int width, int height) {
    return "This terminal is " + std::to_string(width) + "x" + std::to_string(height) +
           "; follow needs at least " + std::to_string(kLeastWidth) + "x" +
           std::to_string(kLeastHeight) + ". Enlarge it, or press Q to quit.";
}

}  // namespace ecm::ecmlog
