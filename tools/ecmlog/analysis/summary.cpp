/*
 * Sums a drive in one pass and lays the result out as text. SummaryBuilder::add takes the rows in
 * log order, each with its successor, and keeps running totals, gap counts and flag bit times;
 * finish turns a copy of them into rates, means, the median gap and missed packets. Missed packets
 * have to wait for finish, because each gap is measured against the median of them all. summarize
 * runs both over a log in memory, and summaryText writes the figures through shortNumber and
 * durationText.
 */
#include "analysis/summary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "text/fixed_text.h"
#include "text/terminal_text.h"

namespace ecm::ecmlog {

namespace {

// Gaps from 0 up to 5 s are only counted, one bin per millisecond, so their memory stays fixed
// however long the log is.
constexpr std::size_t kGapBinsMs = 5000;

// The median gap, from the gaps counted by millisecond (the long ones lie above it).
double medianGap(const std::vector<std::size_t>& byMs, std::size_t count) {
    // Walks up the bins until they hold half of the gaps and answers with the middle of that bin:
    // of 5 gaps the third decides, and bin 160 gives 0.1605 s. With an even count it is the lower
    // of the two middle gaps.
    std::size_t seen = 0;
    for (std::size_t ms = 0; ms < byMs.size(); ++ms) {
        seen += byMs[ms];
        if (2 * seen >= count) return (static_cast<double>(ms) + 0.5) / 1000;
    }
    // Reached when fewer than half of the gaps went into bins; the bins' upper end, 5 s, then
    // stands for the median.
    return static_cast<double>(byMs.size()) / 1000;
}

// A gap of n usual gaps (rounded) lost n - 1 packets; one less than half as
// long again as usual is the line's jitter.
std::size_t missedIn(double gap, double typical) {
    // With 0.1605 s as usual, a gap of 0.33 s is about 2.06 of them, rounds to 2 and counts 1
    // packet. The early return also keeps the subtraction from wrapping below zero.
    if (!(typical > 0) || gap < 1.5 * typical) return 0;
    return static_cast<std::size_t>(std::llround(gap / typical)) - 1;
}

}  // namespace

void SummaryBuilder::add(const DriveLog& head, const DriveLog::Row& row,
                         const DriveLog::Row* next) {
    DriveSummary& s = summary_;
    // The first row seeds min and max; left at their initial 0, they would show 0 for a value that
    // stayed above or below it.
    if (s.rows++ == 0) {
        s.firstElapsed = row.elapsed;
        for (std::size_t d = 0; d < kDerivedValues; ++d)
            s.derived[d].min = s.derived[d].max = row.derived[d];
    }
    s.lastElapsed = row.elapsed;
    // Time, rate and gaps: only between rows of one logging period.
    if (next != nullptr && next->block == row.block) {
        const double gap = next->elapsed - row.elapsed;
        s.loggedSeconds += gap;
        ++intervals_;
        if (gapsByMs_.empty()) gapsByMs_.resize(kGapBinsMs);
        // Rounding down before the range test sends a gap of -0.2 ms to -1 and so to longGaps_,
        // not to bin 0; the test must come before the cast, which is undefined for a negative or
        // too large double.
        const double ms = std::floor(gap * 1000);
        if (ms >= 0 && ms < static_cast<double>(kGapBinsMs))
            ++gapsByMs_[static_cast<std::size_t>(ms)];
        else
            longGaps_.push_back(gap);
        // Strictly greater, so among equal gaps the first one is reported.
        if (gap > s.longestGap) {
            s.longestGap = gap;
            s.longestGapAfter = row.elapsed;
        }
    }
    for (std::size_t d = 0; d < kDerivedValues; ++d) {
        ValueRange& range = s.derived[d];
        range.min = std::min(range.min, row.derived[d]);
        range.max = std::max(range.max, row.derived[d]);
        sums_[d] += row.derived[d];
    }
    // Flag bits, each on the row of its own packet.
    const auto* own = ownBits(head, row, next);
    // Past this point next is dereferenced, so this relies on ownBits giving null whenever next is
    // null.
    if (own == nullptr) return;
    const double until = next->elapsed - row.elapsed;
    for (int k = 0; k < kFlagBits; ++k) {
        if (!bitOf(*own, k)) continue;
        FlagBitTime& bit = bits_[static_cast<std::size_t>(k)];
        if (bit.packets++ == 0) bit.firstElapsed = row.elapsed;
        bit.seconds += until;
    }
}

// Works on a copy, so the builder's own totals stay as they were. The block count comes from head,
// which must therefore have seen the whole log.
DriveSummary SummaryBuilder::finish(const DriveLog& head) const {
    DriveSummary s = summary_;
    s.blocks = head.blocks;
    s.hasFlagBits = head.hasRawAndFlagColumns;
    if (s.rows == 0) return s;
    // Intervals, not rows: two blocks of 11 rows 0.1 s apart make 20 intervals in 2 s, 10 a
    // second, where counting the 22 rows would give 11.
    if (s.loggedSeconds > 0) s.averageRate = static_cast<double>(intervals_) / s.loggedSeconds;
    if (intervals_ > 0) {
        s.typicalGap = medianGap(gapsByMs_, intervals_);
        for (std::size_t ms = 0; ms < gapsByMs_.size(); ++ms) {
            if (gapsByMs_[ms] == 0) continue;
            // Uses the same bin middle as medianGap, so a gap in the median's own bin is exactly
            // one usual gap and adds nothing.
            s.missedPackets +=
                gapsByMs_[ms] * missedIn((static_cast<double>(ms) + 0.5) / 1000, s.typicalGap);
        }
        for (double gap : longGaps_) s.missedPackets += missedIn(gap, s.typicalGap);
    }
    for (std::size_t d = 0; d < kDerivedValues; ++d)
        s.derived[d].mean = sums_[d] / static_cast<double>(s.rows);
    // The loop below takes the bits' names from the flag columns' headings, so it runs only for a
    // log that has them.
    if (!head.hasRawAndFlagColumns) return s;
    for (int k = 0; k < kFlagBits; ++k) {
        FlagBitTime bit = bits_[static_cast<std::size_t>(k)];
        if (bit.packets == 0) continue;
        bit.bit = k;
        bit.name = head.names[kFirstBitField + static_cast<std::size_t>(k)];
        s.bitsSet.push_back(bit);
    }
    return s;
}

DriveSummary summarize(const DriveLog& log) {
    SummaryBuilder builder;
    for (std::size_t i = 0; i < log.rows.size(); ++i)
        builder.add(log, log.rows[i], i + 1 < log.rows.size() ? &log.rows[i + 1] : nullptr);
    return builder.finish(log);
}

namespace {

// Beyond this hundredths and tenths are no longer whole numbers that a double
// holds exactly, and a long long of them would overflow not much further on.
constexpr double kLargestFigure = 1e15;

}  // namespace

std::string shortNumber(double value) {
    char text[64];
    // Written as a negation so that nan, for which each comparison is false, takes this branch
    // too.
    if (!(std::fabs(value) < kLargestFigure)) {
        // Its size in a few figures (1e+300, inf), not 300 digits cut at 63.
        std::snprintf(text, sizeof text, "%.6g", value);
        return text;
    }
    std::snprintf(text, sizeof text, "%.2f", value);
    std::string out = text;
    // 12.50 becomes 12.5, and 3.00 becomes 3 once its bare point goes. Without a point the zeros
    // would belong to the whole number and must stay.
    if (out.find('.') != std::string::npos) {
        while (out.back() == '0') out.pop_back();
        if (out.back() == '.') out.pop_back();
    }
    // A small negative such as -0.001 prints as -0.00 and is trimmed to -0.
    if (out == "-0") out = "0";
    return out;
}

std::string durationText(double seconds) {
    if (!(std::fabs(seconds) < kLargestFigure)) return shortNumber(seconds) + " s";
    // Rounding to tenths before choosing the form carries over cleanly: 59.96 s is 600 tenths and
    // reads 1:00.0, not 60.0 s.
    const long long tenths = std::llround(seconds * 10);
    // Recurses once at most, as the negated value rounds to a positive count. -0.04 s rounds to 0
    // tenths and gets no minus.
    if (tenths < 0) return "-" + durationText(-seconds);  // a clock that went back
    char text[48];
    if (tenths < 600) {
        std::snprintf(text, sizeof text, "%lld.%lld s", tenths / 10, tenths % 10);
    } else if (tenths < 36000) {
        std::snprintf(text, sizeof text, "%lld:%02lld.%lld", tenths / 600, tenths / 10 % 60,
                      tenths % 10);
    } else {
        // 3723.4 s is 37234 tenths: 1 hour, 62 % 60 = 2 minutes, 3723 % 60 = 3 seconds and 4
        // tenths, so 1:02:03.4.
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%lld", tenths / 36000,
                      tenths / 600 % 60, tenths / 10 % 60, tenths % 10);
    }
    return text;
}

namespace {

std::string padRight(std::string text, std::size_t width) {
    // A text wider than its column is kept whole and pushes the rest of the line to the right.
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

// The rows and the blocks they came in: an empty line in the log ends a
// block, where logging was switched off, so each block is one time on.
std::string rowsText(const DriveSummary& s) {
    if (s.blocks <= 1) return std::to_string(s.rows) + (s.blocks == 1 ? " in 1 block" : "");
    const std::string blocks = std::to_string(s.blocks);
    return std::to_string(s.rows) + " in " + blocks + " blocks (logging switched on " + blocks +
           " times)";
}

}  // namespace

std::string summaryText(const DriveLog& log, const DriveSummary& s) {
    std::string out;
    const auto line = [&out](const std::string& label, const std::string& value) {
        out += padRight(label, 14) + value + "\n";
    };
    out += escapedForTerminal(log.fileName) + "\n";
    line("Started", escapedForTerminal(log.dateText + " " + log.timeText));
    line("Rows", rowsText(s));
    // Stops here because the figures below would all be zeros that no row stands behind.
    if (s.rows == 0) {
        out += "\nNo rows: logging was never on while good packets came.\n";
        return out;
    }
    line("Duration", durationText(s.lastElapsed - s.firstElapsed) + ", from " +
                         shortNumber(s.firstElapsed) + " s to " + shortNumber(s.lastElapsed) +
                         " s after ecmlink started");
    line("Logging on", durationText(s.loggedSeconds));
    line("Average rate", shortNumber(s.averageRate) + " rows a second");
    // longestGap stays 0 unless some block has two rows with time between them.
    line("Longest gap", s.longestGap > 0 ? shortNumber(s.longestGap) + " s, after the row at " +
                                               shortNumber(s.longestGapAfter) + " s"
                                         : std::string("none (one row per block)"));
    line("Missed", std::to_string(s.missedPackets) +
                       (s.missedPackets == 1 ? " packet" : " packets") +
                       " (link errors: gaps of 1.5 rows or more, at " +
                       shortNumber(s.typicalGap * 1000) + " ms a row)");

    out += "\n" + padRight("Value", 46) + padLeft("min", 11) + padLeft("mean", 11) +
           padLeft("max", 11) + "\n";
    for (std::size_t d = 0; d < kDerivedValues; ++d) {
        const ValueRange& r = s.derived[d];
        out += padRight(escapedForTerminal(
                            log.names[log.derivedField(kFirstDerived + static_cast<int>(d))]),
                        46) +
               padLeft(shortNumber(r.min), 11) + padLeft(shortNumber(r.mean), 11) +
               padLeft(shortNumber(r.max), 11) + "\n";
    }

    out += "\n";
    // Missing columns and no bit set are told apart, so that a log without flag data isn't read as
    // a drive without trouble codes.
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
