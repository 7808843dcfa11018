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
    const bool fresh = state.everHadRow && now - state.lastRowAt < kStillSeconds;
    if (fresh && state.loggingOn) return "logging";  // rows say more than any lock
    const bool driveOver = state.logMissing || state.writer == WriterLock::Gone;
    if (state.followsFolder && driveOver) return "waiting for the engine";
    if (state.logMissing) return state.everHadRow ? "no log at the name" : "no log yet";
    if (state.writer == WriterLock::Gone) return "ecmlink ended";
    if (!state.everHadRow) return "waiting for rows";
    if (!state.loggingOn) return "logging off";
    return "no rows";
}

std::string stillText(const FollowState& state, double now) {
    if (!state.everHadRow) return {};
    const double still = now - state.lastRowAt;
    if (still < kStillSeconds) return {};
    const std::string rows = "no rows for " + formatted("%.0f", std::floor(still)) + " s";
    if (state.writer == WriterLock::Gone) {
        return rows + (state.followsFolder ? ": the drive has ended"
                                           : ": ecmlink ended, the log is closed");
    }
    const bool held = state.writer == WriterLock::Held;
    if (!state.loggingOn) {
        return rows + (held ? ": logging is switched off in ecmlink (L switches it on)"
                            : ": logging was switched off; whether ecmlink runs is not known");
    }
    return rows + (held ? ": the ECM link may be lost" : "; whether ecmlink runs is not known");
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
