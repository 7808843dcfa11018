/*
 * Turns the follow state and a clock reading into short English texts, keeping no state of its
 * own. The two texts about the drive share one threshold, kStillSeconds: at the very reading where
 * rows stop counting as fresh, the still message begins. Both take `now` on the clock that set
 * lastRowAt, not in the log's elapsed time. Numbers go through one formatter, whose callers choose
 * the decimals.
 */
#include "follow/follow_status.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace ecm::ecmlog {

namespace {

// `value` with `decimals` decimals, as printf's "%.*f" writes it (to_chars
// promises the same text, without the C library's general formatting: a
// screen makes twenty of these).
std::string formatted(double value, int decimals) {
    char text[400];  // the largest double has 309 digits before the point
    const std::to_chars_result written =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    // Infinity and NaN are no error here and would come out as words, so valueText filters them
    // first.
    if (written.ec != std::errc()) return "--";
    // At most 63 characters, as ever: no label has room for more.
    constexpr std::ptrdiff_t kMostCharacters = 63;
    return {text, std::min(written.ptr, text + kMostCharacters)};
}

}  // namespace

// The order of the tests is the rule: the first that fits wins, so fresh rows outrank a missing
// file or a lost lock.
std::string loggingStateText(const FollowState& state, double now) {
    const bool fresh = state.everHadRow && now - state.lastRowAt < kStillSeconds;
    if (fresh && state.loggingOn) return "logging";  // rows say more than any lock
    const bool driveOver = state.logMissing || state.writer == WriterLock::Gone;
    if (state.followsFolder && driveOver) return "waiting for the engine";
    if (state.logMissing) return state.everHadRow ? "no log at the name" : "no log yet";
    if (state.writer == WriterLock::Gone) return "ecmlink ended";
    if (!state.everHadRow) return "waiting for rows";
    if (!state.loggingOn) return "logging off";
    // Left over: logging on, rows seen before, but none for kStillSeconds.
    return "no rows";
}

std::string stillText(const FollowState& state, double now) {
    if (!state.everHadRow) return {};
    const double still = now - state.lastRowAt;
    if (still < kStillSeconds) return {};
    // Floored, because formatting alone would round 3.9 up to 4 s before it has passed.
    const std::string rows = "no rows for " + formatted(std::floor(still), 0) + " s";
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
    return formatted(rowsPerSecond, 1) + " rows/s";
}

std::string valueText(double value, const std::string& unit) {
    if (!std::isfinite(value)) return "--";
    const double size = std::fabs(value);
    // Chosen before rounding, so 9.996 still gets two decimals and reads "10.00".
    std::string text = formatted(value, size >= 100 ? 0 : size >= 10 ? 1 : 2);
    // A small negative such as -0.004 rounds to "-0.00"; the sign is dropped.
    if (text == "-0" || text == "-0.0" || text == "-0.00") text.erase(0, 1);
    return unit.empty() ? text : text + " " + unit;
}

std::string windowText(double seconds) {
    if (seconds < 60) return formatted(seconds, 0) + " s";
    // 120 gives "2 min", 90 gives "1.5 min".
    return formatted(seconds / 60, std::fmod(seconds, 60) == 0 ? 0 : 1) + " min";
}

std::string tooSmallText(int width, int height) {
    return "This terminal is " + std::to_string(width) + "x" + std::to_string(height) +
           "; follow needs at least " + std::to_string(kLeastWidth) + "x" +
           std::to_string(kLeastHeight) + ". Enlarge it, or press Q to quit.";
}

}  // namespace ecm::ecmlog
