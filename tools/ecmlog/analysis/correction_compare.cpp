/*
 * Pairs the learn cells of two drives by index and prints how far the fuel correction of each one
 * moved. compareText writes the heading and the PROM lines, then walks the changes that
 * compareCorrections returns and goes back to both drives for the figures themselves. Notes on
 * reset cells are gathered during that walk and come out below the table. Significance is judged
 * by differSignificantly, the test the season's table uses too, so both reports agree on what
 * counts as a difference.
 */
#include "analysis/correction_compare.h"

#include <cmath>
#include <cstdio>

#include "analysis/correction_text.h"
#include "analysis/summary.h"
#include "text/fixed_text.h"
#include "text/terminal_text.h"

namespace ecm::ecmlog {

namespace {

constexpr double kNeutralCounts = 128;
// The block learn this far off 128 has learned something.
constexpr double kLearnedCounts = 2;

// A value that would round to zero is replaced by 0.0 first: -0.04 would otherwise print as "-0.0"
// and here gives "+0.0".
std::string signedFixed(double value) {
    char text[48];
    std::snprintf(text, sizeof text, "%+.1f", std::abs(value) < 0.05 ? 0.0 : value);
    return text;
}

std::string promLine(const char* which, const std::string& name, const DriveCorrection& c) {
    char prom[32] = "none";
    if (c.promId) std::snprintf(prom, sizeof prom, "%d (0x%04X)", *c.promId, *c.promId);
    return std::string(which) + escapedForTerminal(name) + ", PROM ID " + prom +
           (c.promIdChanged ? ", changed during the log" : "") + "\n";
}

std::string figureOf(const Correction& cell) {
    if (cell.samples == 0) return "-";
    const std::string figure = signedFixed(cell.percent());
    return cell.trusted() ? figure : "(" + figure + ")";
}

}  // namespace

// The walk stops at the shorter list, so an index returned here is valid in both drives;
// compareText relies on that when it looks the cells up again.
std::vector<CellChange> compareCorrections(const DriveCorrection& before,
                                           const DriveCorrection& after) {
    std::vector<CellChange> changes;
    for (std::size_t c = 0; c < before.learnCells.size() && c < after.learnCells.size(); ++c) {
        const Correction& a = before.learnCells[c];
        const Correction& b = after.learnCells[c];
        if (a.samples == 0 && b.samples == 0) continue;
        CellChange change;
        change.cell = static_cast<int>(c);
        change.before = a.trusted();
        change.after = b.trusted();
        // With rows in only one drive there is nothing to subtract: change and error stay 0,
        // significant and reset stay false, and compareText prints dashes.
        if (a.samples > 0 && b.samples > 0) {
            change.change = b.percent() - a.percent();
            // The errors add as squares: 0.6 and 0.8 give 1.0, so the change must then pass 2.0
            // points to be significant.
            change.error = std::hypot(a.standardError(), b.standardError());
            change.significant = change.before && change.after && differSignificantly(a, b);
            // The end must be at least 2 counts off, the start exactly 128: 133 then 128 is a
            // reset, while 129 then 128, or 133 then 129, is not.
            change.reset = std::abs(a.lastCoarse - kNeutralCounts) >= kLearnedCounts &&
                           b.firstCoarse == kNeutralCounts;
        }
        changes.push_back(change);
    }
    return changes;
}

std::string compareText(const std::string& beforeName, const DriveCorrection& before,
                        const std::string& afterName, const DriveCorrection& after) {
    std::string out =
        wrapped("Fuel correction before and after, " + rulesText(before.rules) + ":") +
        promLine("Before: ", beforeName, before) + promLine("After:  ", afterName, after);
    if (before.promId && after.promId && *before.promId != *after.promId)
        out += "The calibration changed: the PROM ID went from " + std::to_string(*before.promId) +
               " to " + std::to_string(*after.promId) + ".\n";
    out += "\ncell    before     after    change  ± error\n";
    std::string resets;
    int significant = 0;
    for (const CellChange& c : compareCorrections(before, after)) {
        const Correction& a = before.learnCells[static_cast<std::size_t>(c.cell)];
        const Correction& b = after.learnCells[static_cast<std::size_t>(c.cell)];
        const bool both = a.samples > 0 && b.samples > 0;
        std::string note;
        if (c.significant) {
            note = "  significant";
            ++significant;
        } else if (both && (!c.before || !c.after)) {
            // At least one of the two figures is not trusted. Such a cell cannot be significant,
            // so the two notes never compete.
            note = "  thin";
        }
        out += padLeft(std::to_string(c.cell), 4) + padLeft(figureOf(a), 10) +
               padLeft(figureOf(b), 10) + padLeft(both ? signedFixed(c.change) : "-", 10) +
               padLeft(both ? fixed(c.error, 1) : "-", 9) + note + "\n";
        if (c.reset)
            resets += wrapped("Cell " + std::to_string(c.cell) +
                              " lost its learning: the first drive left its block learn at " +
                              fixed(a.lastCoarse, 0) +
                              ", the second started it at 128 (the ECM's memory was cleared "
                              "between them: the battery disconnected, or a new calibration).");
    }
    out += wrapped(
        "(in %; a change is significant when it is more than twice its error; a "
        "figure in brackets has less than " +
        shortNumber(kTrustedSeconds) + " s of rows)");
    out += significant == 0
               ? "No cell changed significantly.\n"
               : std::to_string(significant) + (significant == 1 ? " cell" : " cells") +
                     " changed significantly.\n";
    return out + resets;
}

}  // namespace ecm::ecmlog
