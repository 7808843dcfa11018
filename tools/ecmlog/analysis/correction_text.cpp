/*
 * Turns finished corrections into text for the terminal; it reads the figures and changes none.
 * correctionText builds the summary section from the top down: rows counted, learn-cell table,
 * limits, authority warnings, verdict and grid, leaving out the table or the grid when there is
 * nothing to show. seasonCellsText sets several drives beside their sum and warns where two of
 * them disagree. The cell printers look at the sample count first, so a cell without counted rows
 * gets a mark instead of a figure. Names taken from a log pass through escapedForTerminal before
 * they are printed.
 */
#include "analysis/correction_text.h"

#include <cmath>
#include <cstdio>

#include "analysis/summary.h"
#include "log/log_layout.h"
#include "read/engine_bytes.h"
#include "text/fixed_text.h"
#include "text/terminal_text.h"

namespace ecm::ecmlog {

namespace {

// Pads but never cuts: a text already wider than the column pushes the rest of its line to the
// right.
std::string padRight(std::string text, std::size_t width) {
    if (text.size() < width) text.resize(width, ' ');
    return text;
}

}  // namespace

// Each end goes to the nearest multiple of the step, not outward: with a step of 25, 2112 becomes
// 2100 and 2140 becomes 2150. A printed range can therefore be slightly narrower than the rows it
// stands for.
std::string spanText(const Span& span, double step, std::string_view dash) {
    if (span.empty()) return std::string(dash);
    const auto at = [step](double v) {
        return std::to_string(std::lround(std::round(v / step) * step));
    };
    return at(span.low) + std::string(dash) + at(span.high);
}

// A longer word than `width` stands alone on its line.
std::string wrapped(const std::string& text, std::size_t width) {
    // Lengths are counted in bytes, so a line holding a character such as ± breaks a little early
    // and never late.
    std::string out, line;
    std::size_t from = 0;
    // The test is <= so that an empty text still passes once through the loop; the step past the
    // found blank, or past the end, is what finishes it.
    while (from <= text.size()) {
        std::size_t to = text.find(' ', from);
        if (to == std::string::npos) to = text.size();
        const std::string word = text.substr(from, to - from);
        // The 1 is the blank that would join the word to the line. An empty line takes any word,
        // which keeps a word that is too long from producing a blank line before it.
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            out += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        from = to + 1;
    }
    return out + line + "\n";
}

namespace {

// A percentage with its sign, one decimal, and no minus on a zero.
std::string signedPercent(double percent) {
    char text[32];
    std::snprintf(text, sizeof text, "%+.1f", std::abs(percent) < 0.05 ? 0.0 : percent);
    return text;
}

// What stands beside a cell's figures.
std::string noteOf(const Correction& cell) {
    // The order decides which note wins: a thin cell is called thin whatever its figure says, and
    // a cell out of authority is never called neutral, even when its percentage is close to zero.
    if (!cell.trusted()) return "thin: " + fixed(cell.seconds, 1) + " s";
    if (cell.outOfAuthority()) return "OUT OF AUTHORITY";
    if (std::abs(cell.percent()) <= kNeutralPercent) return "neutral";
    return "";
}

// A cell that rows visited without any being counted still gets a line: its ranges come from all
// the rows seen, its figures are dashes, and the note says that none counted. Once a row is
// counted, the ranges cover the counted rows only.
std::string cellLine(int index, const Correction& cell) {
    const bool counted = cell.samples > 0;
    std::string figure = counted ? percentText(cell.percent()) : "-";
    if (counted && !cell.trusted()) figure = "(" + figure + ")";
    const Span& rpm = counted ? cell.rpm : cell.rpmSeen;
    const Span& air = counted ? cell.air : cell.airSeen;
    const std::string line =
        padLeft(std::to_string(index), 4) + "  " + padRight(spanText(rpm, 25), 11) +
        padRight(spanText(air, 1), 7) + padLeft(figure, 10) +
        padLeft(counted ? fixed(cell.multiplier(), 3) : "-", 8) +
        padLeft(counted ? fixed(cell.standardError(), 1) : "-", 7) +
        padLeft(fixed(cell.seconds, 1), 8) + padLeft(std::to_string(cell.samples), 6);
    const std::string note = counted ? noteOf(cell) : "none counted";
    return note.empty() ? line : line + "  " + note;
}

std::string authorityLines(const DriveCorrection& correction) {
    std::string out;
    for (std::size_t c = 0; c < correction.learnCells.size(); ++c) {
        const Correction& cell = correction.learnCells[c];
        if (cell.samples == 0 || !cell.outOfAuthority()) continue;
        // When both corrections sit at their limits the fine one decides the wording, because with
        // fine at its limit too nothing is left to take up the rest of the error.
        const bool fine = cell.fineLimitShare() >= kAuthorityShare;
        out += wrapped("Cell " + std::to_string(c) + " out of authority: coarse at its limit in " +
                       fixed(100 * cell.coarseLimitShare(), 0) + " % of rows, fine in " +
                       fixed(100 * cell.fineLimitShare(), 0) + " %; " +
                       (fine ? "the error is larger than shown."
                             : "the fine correction carries the rest, and in open loop nothing "
                               "does."));
    }
    return out;
}

std::string gridCellText(const Correction& cell) {
    if (cell.samples == 0) return ".";
    std::string text = signedPercent(cell.percent());
    if (!cell.trusted()) text.insert(0, "(").append(")");
    return text;
}

// Prints only the rows and columns that hold a counted row, so a wide grid shrinks to the part
// that was driven. Without any it returns an empty text, which correctionText takes as the sign to
// leave the section out.
std::string gridText(const DriveCorrection& correction) {
    const std::vector<int> rows = filledLines(correction, false);
    const std::vector<int> columns = filledLines(correction, true);
    if (rows.empty()) return "";
    constexpr std::size_t kWidth = 8, kHead = 11;
    std::string out =
        "The same rows by engine speed (rpm) and air flow (g/s), in %; (thin), . none:\n" +
        padRight("rpm \\ g/s", kHead);
    for (int a : columns) out += padLeft(edgeLabel(correction.grid.air, a), kWidth);
    out += "\n";
    for (int r : rows) {
        std::string line = padRight(edgeLabel(correction.grid.rpm, r), kHead);
        for (int a : columns) line += padLeft(gridCellText(correction.gridCell(r, a)), kWidth);
        out += line + "\n";
    }
    return out;
}

std::string countedText(const DriveCorrection& correction) {
    std::string out = wrapped("Counted " + std::to_string(correction.rowsCounted) + " of " +
                              std::to_string(correction.rows) + " rows, " +
                              rulesText(correction.rules) + "; " + leftOutText(correction) + ".");
    // Without flag bits the warm rule has only the coolant temperature to go by, and the reader is
    // told so because the count of rows depends on it.
    if (!correction.hasFlagBits)
        out += "This log has no flag bits: only the coolant (" + shortNumber(kClosedLoopCoolantF) +
               " F and up) tells warm-up apart.\n";
    for (const std::string& name : correction.missingBits)
        out += wrapped("This log has no \"" + escapedForTerminal(name) +
                       "\" bit: that rule is left off.");
    return out;
}

}  // namespace

// N edges make N + 1 cells, so the index runs from 0 to the number of edges. With edges 400 and
// 800, index 0 gives "0-400", 1 gives "400-800" and 2, the open end, gives "800+".
std::string edgeLabel(const std::vector<double>& edges, int index) {
    const std::string low =
        index == 0 ? "0" : shortNumber(edges[static_cast<std::size_t>(index - 1)]);
    if (index == static_cast<int>(edges.size())) return low + "+";
    return low + "-" + shortNumber(edges[static_cast<std::size_t>(index)]);
}

// The result is in ascending order and holds indices that edgeLabel and gridCell take directly.
// The outer loop runs over the lines asked for, the inner one across each of them.
std::vector<int> filledLines(const DriveCorrection& correction, bool byColumn) {
    const int rpmCells = static_cast<int>(correction.grid.rpm.size()) + 1;
    const int airCells = static_cast<int>(correction.gridColumns());
    std::vector<int> lines;
    for (int outer = 0; outer < (byColumn ? airCells : rpmCells); ++outer) {
        for (int inner = 0; inner < (byColumn ? rpmCells : airCells); ++inner) {
            const Correction& cell =
                byColumn ? correction.gridCell(inner, outer) : correction.gridCell(outer, inner);
            if (cell.samples == 0) continue;
            lines.push_back(outer);
            // One counted cell is enough; going on would list the same line again.
            break;
        }
    }
    return lines;
}

std::string rulesText(const LearnRules& rules) {
    std::vector<std::string> parts;
    if (rules.loopClosed) parts.emplace_back("loop closed");
    if (rules.purgeOff) parts.emplace_back("purge off");
    if (rules.learning) parts.emplace_back("learning");
    if (rules.warm) parts.emplace_back("warm");
    if (rules.settleS > 0) parts.push_back(shortNumber(rules.settleS) + " s in the cell");
    if (parts.empty()) return "every row";
    std::string out = "where ";
    // Commas between the parts and "and" before the last: three parts give "where loop closed,
    // purge off and learning", two give "where loop closed and purge off".
    for (std::size_t i = 0; i < parts.size(); ++i)
        out += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
    return out;
}

std::string learnCellTable(const DriveCorrection& correction) {
    std::string out = "cell  rpm        g/s    correction  factor  ± s.e.  seconds  rows\n";
    bool any = false;
    for (std::size_t c = 0; c < correction.learnCells.size(); ++c) {
        const Correction& cell = correction.learnCells[c];
        // A cell is passed over only if no row was ever in it; one with rows seen but none counted
        // stays, so that its absence from the figures is explained.
        if (cell.samples == 0 && cell.rpmSeen.empty()) continue;
        any = true;
        out += cellLine(static_cast<int>(c), cell) + "\n";
    }
    return any ? out : out + "  no row had a learn cell\n";
}

std::string limitsText(const DriveCorrection& correction) {
    // Only the fine span is tested, so the coarse span has to be filled from the same rows.
    if (correction.fineReached.empty()) return "Limits reached: no row counted.";
    const auto range = [](const Span& s) { return fixed(s.low, 0) + "-" + fixed(s.high, 0); };
    return "Limits reached: fine " + range(correction.fineReached) + " of " +
           fixed(kFineLimits.low, 0) + "-" + fixed(kFineLimits.high, 0) + ", coarse " +
           range(correction.coarseReached) + " of " + fixed(kCoarseLimits.low, 0) + "-" +
           fixed(kCoarseLimits.high, 0) + ".";
}

std::string correctionText(const DriveLog& head, const DriveCorrection& correction) {
    std::string out =
        wrapped(
            "Fuel correction: the fuel the ECM adds (+) or takes away (-), fine x coarse / "
            "128 x 128 per row, averaged; within ±" +
            shortNumber(kNeutralPercent) + " % is neutral, a cell is trusted from " +
            shortNumber(kTrustedSeconds) + " s of rows.") +
        countedText(correction);
    if (correction.hasLearnCells) {
        // Byte numbers count from 1 while the names are indexed from 0, hence the 1 taken off.
        const std::string& name =
            head.names[kFirstRawField + static_cast<std::size_t>(kFuelCellByte - 1)];
        out += "\nBy the ECM's learn cells (byte " + std::to_string(kFuelCellByte) + ", " +
               escapedForTerminal(name) + "):\n" + learnCellTable(correction);
    }
    out += limitsText(correction) + "\n" + authorityLines(correction);
    out += wrapped("Verdict: " + verdictText(correction));
    const std::string grid = gridText(correction);
    return grid.empty() ? out : out + "\n" + grid;
}

// Errors of 0.3 and 0.4 combine to 0.5, so the figures must lie more than 1.0 point apart; exactly
// 1.0 is not enough. The order of the two cells does not matter.
bool differSignificantly(const Correction& a, const Correction& b) {
    const double error =
        std::sqrt(a.standardError() * a.standardError() + b.standardError() * b.standardError());
    return std::abs(a.percent() - b.percent()) > 2 * error;
}

// Each drive's correction must be set and hold at least as many learn cells as the sum, since the
// sum's indices are used on all of them. Drives are numbered from 1 in the order given, and the
// names behind the numbers follow the table.
std::string seasonCellsText(const std::vector<NamedCorrection>& drives,
                            const DriveCorrection& together) {
    std::string out =
        "Each drive beside the sum, trusted cells (%):\n" + padLeft("cell", 4) + padLeft("all", 9);
    for (std::size_t d = 0; d < drives.size(); ++d) out += padLeft("#" + std::to_string(d + 1), 9);
    out += "\n";
    std::string warnings;
    for (std::size_t c = 0; c < together.learnCells.size(); ++c) {
        // The sum decides which cells appear: one it does not trust gets neither a line nor a
        // warning.
        if (!together.learnCells[c].trusted()) continue;
        std::string line =
            padLeft(std::to_string(c), 4) + padLeft(fixed(together.learnCells[c].percent(), 1), 9);
        for (std::size_t d = 0; d < drives.size(); ++d) {
            const Correction& cell = drives[d].correction->learnCells[c];
            line += padLeft(cell.trusted() ? fixed(cell.percent(), 1) : "-", 9);
            // Comparing only with earlier drives takes each pair once: three drives that all
            // disagree give three warnings for the cell, not six.
            for (std::size_t e = 0; e < d; ++e) {
                const Correction& other = drives[e].correction->learnCells[c];
                if (!cell.trusted() || !other.trusted() || !differSignificantly(cell, other))
                    continue;
                warnings +=
                    wrapped("Cell " + std::to_string(c) + ": drives #" + std::to_string(e + 1) +
                            " (" + percentText(other.percent()) + ") and #" +
                            std::to_string(d + 1) + " (" + percentText(cell.percent()) +
                            ") disagree by more than their errors; the sum blends them.");
            }
        }
        out += line + "\n";
    }
    for (std::size_t d = 0; d < drives.size(); ++d)
        out += "#" + std::to_string(d + 1) + " " + escapedForTerminal(drives[d].name) + "\n";
    return out + warnings;
}

}  // namespace ecm::ecmlog
