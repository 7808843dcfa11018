/*
 * Turns a text such as on=20,off=12,cycles=3 into an ignition schedule, and tells from elapsed
 * time which key-on period is running. Parsing splits the text at commas and stops at the first
 * bad part, so a caller gets either a full schedule or one reason. The time lookup keeps no state:
 * it depends only on the schedule and the nanoseconds since the start, and relies on the parser's
 * lower bound for periods.
 */
#include "ignition.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace ecm::sim {

namespace {

constexpr double kShortestPeriod = 0.1;
constexpr double kLongestPeriod = 86'400;
constexpr std::string_view kIgnitionForm =
    "give it as on=SECONDS,off=SECONDS[,cycles=N], e.g. on=20,off=12,cycles=3";

// Digits with at most one decimal point among them, and nothing else.
bool readSeconds(std::string_view text, double& value) {
    // Checked before from_chars, which would also take a minus sign, "inf" or "nan". "20", "0.5"
    // and ".5" pass; "1e3" does not.
    const auto digits =
        std::count_if(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    const auto points = std::count(text.begin(), text.end(), '.');
    if (digits == 0 || points > 1 || static_cast<std::size_t>(digits + points) != text.size())
        return false;
    double parsed = 0;
    const auto [end, ec] =
        std::from_chars(text.data(), text.data() + text.size(), parsed, std::chars_format::fixed);
    if (ec != std::errc{} || end != text.data() + text.size()) return false;
    // The lower bound also keeps the cycle length that keyOnPeriod divides by above zero.
    if (!(parsed >= kShortestPeriod && parsed <= kLongestPeriod)) return false;
    value = parsed;
    return true;
}

bool readCycles(std::string_view text, std::uint64_t& value) {
    std::uint64_t parsed = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    // Zero is refused because keyOnPeriod takes a count of 0 as no limit.
    if (ec != std::errc{} || end != text.data() + text.size() || parsed < 1) return false;
    value = parsed;
    return true;
}

// One "name=value" part into the schedule; `seen` keeps each name to once.
Status readPart(std::string_view part, IgnitionSchedule& schedule, unsigned& seen) {
    const std::size_t eq = part.find('=');
    const std::string_view name = part.substr(0, eq);
    const std::string_view value = eq == std::string_view::npos ? "" : part.substr(eq + 1);
    const unsigned bit = name == "on" ? 1U : name == "off" ? 2U : name == "cycles" ? 4U : 0U;
    if (bit == 0 || eq == std::string_view::npos) {
        return Failure{"'" + std::string(part) + "' is not on=, off= or cycles=; " +
                       std::string(kIgnitionForm)};
    }
    if ((seen & bit) != 0) {
        return Failure{std::string(name) + "= is given twice"};
    }
    seen |= bit;
    if (bit == 4U) {
        if (readCycles(value, schedule.cycles)) return {};
        return Failure{"cycles= needs a whole number of 1 or more, not '" + std::string(value) +
                       "'"};
    }
    double& seconds = bit == 1U ? schedule.onSeconds : schedule.offSeconds;
    if (readSeconds(value, seconds)) return {};
    return Failure{std::string(name) + "= needs seconds from 0.1 to 86400, not '" +
                   std::string(value) + "'"};
}

}  // namespace

Result<IgnitionSchedule> parseIgnition(std::string_view text) {
    IgnitionSchedule parsed;
    unsigned seen = 0;
    for (std::size_t from = 0;;) {
        const std::size_t comma = text.find(',', from);
        // On the last part the count wraps or stays huge, and substr cuts it at the end of the
        // text. A trailing comma leaves an empty part, which readPart refuses.
        if (Status part = readPart(text.substr(from, comma - from), parsed, seen); !part)
            return part.failure();
        if (comma == std::string_view::npos) break;
        from = comma + 1;
    }
    // Bits 1 and 2 are on= and off=; cycles= may be left out.
    if ((seen & 3U) != 3U) {
        return Failure{"both on= and off= are needed; " + std::string(kIgnitionForm)};
    }
    return parsed;
}

// Periods count from 1, and 0 means key off. With on=20,off=12,cycles=3, 33 s is 1 s into the
// second 32 s cycle, giving 2; 25 s gives 0, as does everything from 96 s on.
std::uint64_t keyOnPeriod(const IgnitionSchedule& schedule, std::int64_t sinceStartNs) {
    if (sinceStartNs < 0) return 0;
    // Whole nanoseconds, so the edges fall where the figures say.
    const auto onNs = static_cast<std::int64_t>(std::llround(schedule.onSeconds * 1e9));
    const auto cycleNs = onNs + static_cast<std::int64_t>(std::llround(schedule.offSeconds * 1e9));
    const auto cycle = static_cast<std::uint64_t>(sinceStartNs / cycleNs);
    if (schedule.cycles != 0 && cycle >= schedule.cycles) return 0;
    return sinceStartNs % cycleNs < onNs ? cycle + 1 : 0;
}

}  // namespace ecm::sim
