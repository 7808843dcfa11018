/*
 * Reduces a drive to its figures and prints them as text. summarize goes over the log once for
 * each kind of figure, and summaryText lays the result out for a terminal; shortNumber and
 * durationText give numbers and times one form wherever they are shown. For a log without rows
 * only the counts and the flag-column mark are filled in, so whoever prints a summary has to look
 * at rows before using the times and ranges.
 */
#include "summary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "terminal_text.h"

namespace ecm::ecmlog {

namespace {

// Time, rate and gaps: only between rows of one logging period.
void addTiming(const DriveLog& log, DriveSummary& s) {
    std::size_t intervals = 0;
    for (std::size_t i = 1; i < log.rows.size(); ++i) {
        // The step from one block to the next is time with logging off, so it counts neither as
        // logged time nor as a gap.
        if (log.rows[i].block != log.rows[i - 1].block) continue;
        const double gap = log.rows[i].elapsed - log.rows[i - 1].elapsed;
        s.loggedSeconds += gap;
        ++intervals;
        // Strictly greater, so the first of several equally long gaps is the one named.
        if (gap > s.longestGap) {
            s.longestGap = gap;
            s.longestGapAfter = log.rows[i - 1].elapsed;
        }
    }
    // Counts intervals, not rows. Rows at 0, 1, 2 in one block and 10, 11.5 in the next give 3
    // intervals in 3.5 s, about 0.86 rows a second. Without logged time the rate is left as it
    // was, which avoids dividing by 0.
    if (s.loggedSeconds > 0) s.averageRate = static_cast<double>(intervals) / s.loggedSeconds;
}

// Needs at least one row, both for front() and for the division; summarize returns before this
// call when there are none.
void addDerivedRanges(const DriveLog& log, DriveSummary& s) {
    for (std::size_t d = 0; d < kDerivedValues; ++d) {
        ValueRange& range = s.derived[d];
        // Starts from the first row's value, since starting from 0 would give a false minimum for
        // values that never come near 0.
        range.min = range.max = log.rows.front().derived[d];
        double sum = 0;
        for (const auto& row : log.rows) {
            range.min = std::min(range.min, row.derived[d]);
            range.max = std::max(range.max, row.derived[d]);
            sum += row.derived[d];
        }
        range.mean = sum / static_cast<double>(log.rows.size());
    }
}

// Flag bits, each on the row of its own packet.
void addFlagBits(const DriveLog& log, DriveSummary& s) {
    std::array<FlagBitTime, kFlagBits> bits{};
    for (std::size_t i = 0; i < log.rows.size(); ++i) {
        const auto* own = ownBits(log, i);
        if (own == nullptr) continue;
        // A bit counts as set from its own row to the next one. This reads row i + 1, so ownBits
        // must give null for the last row.
        const double until = log.rows[i + 1].elapsed - log.rows[i].elapsed;
        for (int k = 0; k < kFlagBits; ++k) {
            if (!bitOf(*own, k)) continue;
            FlagBitTime& bit = bits[static_cast<std::size_t>(k)];
            // The count is tested before it is raised, so only the first packet with the bit sets
            // the start time. Packets at 1.0 and 1.5, each followed by a row 0.2 s later, give 2
            // packets, 0.4 s and a start at 1.0.
            if (bit.packets++ == 0) bit.firstElapsed = log.rows[i].elapsed;
            bit.seconds += until;
        }
    }
    // Second pass, in bit order: only bits seen at least once get their number and name and go
    // into the summary, so an empty list means that none was set.
    for (int k = 0; k < kFlagBits; ++k) {
        FlagBitTime bit = bits[static_cast<std::size_t>(k)];
        if (bit.packets == 0) continue;
        bit.bit = k;
        bit.name = log.names[kFirstBitField + static_cast<std::size_t>(k)];
        s.bitsSet.push_back(bit);
    }
}

}  // namespace

DriveSummary summarize(const DriveLog& log) {
    DriveSummary s;
    s.rows = log.rows.size();
    s.blocks = log.blocks;
    s.hasFlagBits = log.hasRawAndFlagColumns;
    // Everything below reads the first or last row, so a log without rows has to leave here.
    if (log.rows.empty()) return s;
    s.firstElapsed = log.rows.front().elapsed;
    s.lastElapsed = log.rows.back().elapsed;
    addTiming(log, s);
    addDerivedRanges(log, s);
    if (log.hasRawAndFlagColumns) addFlagBits(log, s);
    return s;
}

namespace {

// Beyond this hundredths and tenths are no longer whole numbers that a double
// holds exactly, and a long long of them would overflow not much further on.
constexpr double kLargestFigure = 1e15;

}  // namespace

std::string shortNumber(double value) {
    char text[64];
    // Written as a negated less-than so that NaN, for which every comparison is false, takes this
    // way too.
    if (!(std::fabs(value) < kLargestFigure)) {
        // Its size in a few figures (1e+300, inf), not 300 digits cut at 63.
        std::snprintf(text, sizeof text, "%.6g", value);
        return text;
    }
    std::snprintf(text, sizeof text, "%.2f", value);
    std::string out = text;
    // Only zeros after a point may go: 12.50 becomes 12.5 and 100.00 becomes 100.
    if (out.find('.') != std::string::npos) {
        while (out.back() == '0') out.pop_back();
        if (out.back() == '.') out.pop_back();
    }
    // A value such as -0.001 rounds to -0.00 and would be left as -0.
    if (out == "-0") out = "0";
    return out;
}

std::string durationText(double seconds) {
    if (!(std::fabs(seconds) < kLargestFigure)) return shortNumber(seconds) + " s";
    // Rounded once, before the split into units, so that a carry reaches the minutes: 59.96 s is
    // 600 tenths and prints as 1:00.0, not as 60.0 s.
    const long long tenths = std::llround(seconds * 10);
    // Turns the sign and calls itself once, so the divisions below see no negative numbers: -75
    // gives -1:15.0.
    if (tenths < 0) return "-" + durationText(-seconds);  // a clock that went back
    char text[48];
    if (tenths < 600) {
        std::snprintf(text, sizeof text, "%lld.%lld s", tenths / 10, tenths % 10);
    } else if (tenths < 36000) {
        std::snprintf(text, sizeof text, "%lld:%02lld.%lld", tenths / 600, tenths / 10 % 60,
                      tenths % 10);
    } else {
        // 3725.4 s is 37254 tenths: 1 hour, 62 % 60 = 2 minutes, 3725 % 60 = 5 seconds and 4
        // tenths, printed as 1:02:05.4.
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%lld", tenths / 36000,
                      tenths / 600 % 60, tenths / 10 % 60, tenths % 10);
    }
    return text;
}

namespace {

// Longer text is kept whole and pushes the rest of its line to the right. The width counts bytes,
// so a character of several bytes gets less padding.
std::string padRight(std::string text, std::size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

std::string padLeft(const std::string& text, std::size_t width) {
    return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

}  // namespace

std::string summaryText(const DriveLog& log, const DriveSummary& s) {
    std::string out;
    const auto line = [&out](const std::string& label, const std::string& value) {
        out += padRight(label, 14) + value + "\n";
    };
    out += escapedForTerminal(log.fileName) + "\n";
    line("Started", escapedForTerminal(log.dateText + " " + log.timeText));
    line("Rows", std::to_string(s.rows) + " in " + std::to_string(s.blocks) +
                     (s.blocks == 1 ? " block" : " blocks") + " (logging switched on and off)");
    // Ends the text early, as the times and ranges below were never worked out.
    if (s.rows == 0) {
        out += "\nNo rows: logging was never on while good packets came.\n";
        return out;
    }
    line("Duration", durationText(s.lastElapsed - s.firstElapsed) + ", from " +
                         shortNumber(s.firstElapsed) + " s to " + shortNumber(s.lastElapsed) +
                         " s after ecmlink started");
    line("Logging on", durationText(s.loggedSeconds));
    line("Average rate", shortNumber(s.averageRate) + " rows a second");
    line("Longest gap", s.longestGap > 0 ? shortNumber(s.longestGap) + " s, after the row at " +
                                               shortNumber(s.longestGapAfter) + " s"
                                         : std::string("none (one row per block)"));

    out += "\n" + padRight("Value", 46) + padLeft("min", 11) + padLeft("mean", 11) +
           padLeft("max", 11) + "\n";
    for (std::size_t d = 0; d < kDerivedValues; ++d) {
        const ValueRange& r = s.derived[d];
        // Names from the log are escaped before they are padded, so the width is taken from the
        // text that is printed.
        out += padRight(escapedForTerminal(
                            log.names[log.derivedField(kFirstDerived + static_cast<int>(d))]),
                        46) +
               padLeft(shortNumber(r.min), 11) + padLeft(shortNumber(r.mean), 11) +
               padLeft(shortNumber(r.max), 11) + "\n";
    }

    out += "\n";
    if (!s.hasFlagBits) {
        out += "Flag bits: this log was written without the raw and flag columns.\n";
    } else if (s.bitsSet.empty()) {
        out += "Flag bits: none was set during the drive.\n";
    } else {
        out += "Flag bits set during the drive (trouble codes among them):\n";
        out += "  " + padRight("Bit", 36) + padLeft("time set", 12) + padLeft("packets", 9) +
               padLeft("first at", 12) + "\n";
        for (const FlagBitTime& bit : s.bitsSet) {
            out += "  " + padRight(escapedForTerminal(bit.name), 36) +
                   padLeft(durationText(bit.seconds), 12) +
                   padLeft(std::to_string(bit.packets), 9) +
                   padLeft(shortNumber(bit.firstElapsed) + " s", 12) + "\n";
        }
    }
    return out;
}

}  // namespace ecm::ecmlog
