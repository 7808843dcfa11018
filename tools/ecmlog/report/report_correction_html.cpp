/*
 * Turns a drive's computed correction into the report's HTML section, and several drives'
 * corrections into a season's. correctionSection() puts the verdict first, then the learn cell
 * table, the speed and air flow grid, the counting rules and, if given, the drive card. The
 * season's version calls it on the summed correction, then opens its end again to add a table of
 * each drive and the disagreements seasonTable() found on the way. styleOf() and classOf() are
 * shared by table and grid, so both colour a cell alike.
 */
#include "report/report_correction_html.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "analysis/correction_text.h"
#include "analysis/summary.h"
#include "report/report_html.h"
#include "text/fixed_text.h"

namespace ecm::ecmlog {

namespace {

// A cell's colour is at its fullest this far from no correction.
constexpr double kFullColourPercent = 10;

// Red where the ECM adds fuel (lean), blue where it takes it away; none within the neutral band.
std::string styleOf(const Correction& cell) {
    const double percent = cell.percent();
    if (!cell.trusted() || std::abs(percent) <= kNeutralPercent) return "";
    // The strength runs from 0 to 1 and stops there, so larger corrections look no darker than one
    // of 10 %. At 5 % it is 0.5 and the lightness 94 - 18 = 76 %; from 10 % on it is 58 %.
    const double strength = std::min(std::abs(percent) / kFullColourPercent, 1.0);
    char style[64];
    // The doubled percent signs print as one each. Hue 0 is red and 215 blue.
    std::snprintf(style, sizeof style, " style=\"background:hsl(%d,75%%,%.0f%%)\"",
                  percent >= 0 ? 0 : 215, 94 - 36 * strength);
    return style;
}

// The order of the tests matters: an empty cell is "none" before it could pass for thin, and a
// thin one never gets a direction, however large its percentage. The neutral limit is the one
// styleOf() uses, so a cell classed "adds" or "takes" also has a background colour.
std::string classOf(const Correction& cell) {
    if (cell.samples == 0) return "none";
    if (!cell.trusted()) return "thin";
    if (std::abs(cell.percent()) <= kNeutralPercent) return "neutral";
    return cell.percent() > 0 ? "adds" : "takes";
}

std::string rowHtml(int index, const Correction& cell) {
    const bool counted = cell.samples > 0;
    // A cell whose rows were all left out by the rules still shows the range it was seen in; a
    // counted cell shows only the range of its counted rows.
    const Span& rpm = counted ? cell.rpm : cell.rpmSeen;
    const Span& air = counted ? cell.air : cell.airSeen;
    std::string figure = "not counted";
    if (counted) {
        figure = "<b>" + percentText(cell.percent()) + "</b> <small>×" +
                 fixed(cell.multiplier(), 3) + "</small>";
        if (!cell.trusted()) figure += " <small>thin</small>";
        if (cell.outOfAuthority())
            figure += " <strong class=\"authority\">out of authority</strong>";
    }
    // The data attributes carry the figures with more decimals than the visible text; data-percent
    // is empty, not 0, for a cell without counted rows, so that it can't be taken for a correction
    // of nothing.
    return "<tr class=\"" + classOf(cell) + "\" data-cell=\"" + std::to_string(index) +
           "\" data-percent=\"" + (counted ? fixed(cell.percent(), 2) : std::string()) +
           "\" data-seconds=\"" + fixed(cell.seconds, 1) + "\"" + styleOf(cell) + "><th>" +
           std::to_string(index) + "</th><td>" + spanText(rpm, 25, "–") + " rpm<br>" +
           spanText(air, 1, "–") + " g/s</td><td>" + figure + "</td><td>" +
           (counted ? "± " + fixed(cell.standardError(), 1) : std::string()) + "</td><td>" +
           fixed(cell.seconds, 0) + " s</td></tr>";
}

std::string tableHtml(const DriveCorrection& correction) {
    std::string table =
        "<table id=\"correction\"><thead><tr><th>cell</th><th>covered</th><th>fuel the ECM "
        "adds</th><th>s.e.</th><th>time</th></tr></thead><tbody>";
    for (std::size_t c = 0; c < correction.learnCells.size(); ++c) {
        const Correction& cell = correction.learnCells[c];
        // Cells the drive never entered are skipped. One that was seen but has no counted rows
        // stays in the table as "not counted".
        if (cell.samples == 0 && cell.rpmSeen.empty()) continue;
        table += rowHtml(static_cast<int>(c), cell);
    }
    return table + "</tbody></table>";
}

// The same rows by the grid's engine speed and air flow (the command's edges),
// only the rows and columns that hold a counted row: a second view.
std::string gridHtml(const DriveCorrection& correction) {
    // The flag picks the direction: false gives the rows of engine speed, true the columns of air
    // flow.
    const std::vector<int> rows = filledLines(correction, false);
    const std::vector<int> columns = filledLines(correction, true);
    // Testing the rows is enough, since a counted cell fills both a row and a column.
    if (rows.empty()) return "";
    std::string table = "<table id=\"correction-grid\"><tr><th>rpm \\ g/s</th>";
    for (int a : columns) table += "<th>" + edgeLabel(correction.grid.air, a) + "</th>";
    table += "</tr>";
    for (int r : rows) {
        table += "<tr><th>" + edgeLabel(correction.grid.rpm, r) + "</th>";
        for (int a : columns) {
            const Correction& cell = correction.gridCell(r, a);
            // A kept row and a kept column can still cross at an empty cell, which needs its own
            // blank td to keep the later ones under their headings.
            if (cell.samples == 0) {
                table += "<td class=\"none\"></td>";
                continue;
            }
            table += "<td class=\"" + classOf(cell) + "\"" + styleOf(cell) + " title=\"" +
                     fixed(cell.seconds, 1) + " s, " + std::to_string(cell.samples) + " rows\">" +
                     percentText(cell.percent()) + "</td>";
        }
        table += "</tr>";
    }
    return "<details id=\"correction-grid-view\"><summary>The same rows by engine speed and air "
           "flow (cells that can straddle the learn cells' edges; set them with --rpm-edges and "
           "--maf-edges)</summary><div class=\"table-scroll\">" +
           table + "</table></div></details>";
}

}  // namespace

std::string correctionSection(const DriveCorrection& correction, const std::string& card) {
    std::string body = "<p id=\"verdict\">" + htmlEscape(verdictText(correction)) + "</p>";
    // The learn cell table needs a log that names the cells; the grid below does not depend on
    // this flag and drops out by itself when nothing was counted.
    if (correction.hasLearnCells) body += tableHtml(correction);
    body += gridHtml(correction);
    body +=
        "<p class=\"hint\" id=\"correction-counted\">Fine × coarse / 128 × 128 of each row, "
        "averaged over the whole drive: the percentage to move the fuel by. Counted " +
        std::to_string(correction.rowsCounted) + " of " + std::to_string(correction.rows) +
        " rows, " + htmlEscape(rulesText(correction.rules)) + "; " +
        htmlEscape(leftOutText(correction)) + ". Within ±" + shortNumber(kNeutralPercent) +
        " % is neutral (no colour); a cell is trusted from " + shortNumber(kTrustedSeconds) +
        " s (grey below). " + htmlEscape(limitsText(correction)) + "</p>";
    for (const std::string& name : correction.missingBits)
        body += "<p class=\"hint\">This log has no “" + htmlEscape(name) +
                "” bit: that rule is left off.</p>";
    if (!card.empty()) {
        body +=
            "<p class=\"card-copy\"><button type=\"button\" id=\"copy-card\">Copy the drive "
            "card</button> <span id=\"copy-state\" class=\"hint\">80 columns of text for a forum "
            "post</span></p><pre id=\"card-text\" hidden>" +
            htmlEscape(card) + "</pre>";
    }
    // seasonCorrectionSection() cuts the closing tag off this text, so nothing may follow it here.
    return "<section id=\"fix\"><h2>Fuel correction</h2>" + body + "</section>";
}

}  // namespace ecm::ecmlog

namespace ecm::ecmlog {

namespace {

// Returns the table and appends the disagreements to `warnings` in the same pass. Only cells
// trusted in the sum get a row, and so only they can warn. Each drive must have at least as many
// learn cells as `together`, because one index serves them all.
std::string seasonTable(const std::vector<const DriveCorrection*>& drives,
                        const DriveCorrection& together, std::string& warnings) {
    std::string table = "<table id=\"season-correction\"><thead><tr><th>cell</th><th>all</th>";
    for (std::size_t d = 0; d < drives.size(); ++d)
        table += "<th>drive " + std::to_string(d + 1) + "</th>";
    table += "</tr></thead><tbody>";
    for (std::size_t c = 0; c < together.learnCells.size(); ++c) {
        if (!together.learnCells[c].trusted()) continue;
        table += "<tr data-cell=\"" + std::to_string(c) + "\"><th>" + std::to_string(c) +
                 "</th><td>" + percentText(together.learnCells[c].percent()) + "</td>";
        for (std::size_t d = 0; d < drives.size(); ++d) {
            const Correction& cell = drives[d]->learnCells[c];
            table += "<td>" + (cell.trusted() ? percentText(cell.percent()) : "–") + "</td>";
            // Compares this drive with the earlier ones only, so each pair is tested once: with
            // three drives, 1 with 2, then 1 and 2 with 3. Thin cells are passed over, as their
            // figures are too uncertain to disagree.
            for (std::size_t e = 0; e < d; ++e) {
                const Correction& other = drives[e]->learnCells[c];
                if (!cell.trusted() || !other.trusted() || !differSignificantly(cell, other))
                    continue;
                warnings += "<li>Cell " + std::to_string(c) + ": drive " + std::to_string(e + 1) +
                            " (" + percentText(other.percent()) + ") and drive " +
                            std::to_string(d + 1) + " (" + percentText(cell.percent()) +
                            ") disagree by more than their errors; the sum blends them.</li>";
            }
        }
        table += "</tr>";
    }
    return table + "</tbody></table>";
}

}  // namespace

std::string seasonCorrectionSection(const std::vector<const DriveCorrection*>& drives,
                                    const DriveCorrection& together) {
    std::string warnings;
    // Has to run before `warnings` is read below, since it fills it.
    const std::string table = seasonTable(drives, together, warnings);
    std::string section = correctionSection(together, "");
    const std::string end = "</section>";
    // Takes off the 10 characters of the closing tag, so the season's table lands inside the same
    // section; the tag goes back on at the return.
    section.resize(section.size() - end.size());
    section += "<h3>Each drive beside the sum</h3><div class=\"table-scroll\">" + table + "</div>";
    if (!warnings.empty())
        section += "<ul id=\"season-disagree\" class=\"lean\">" + warnings + "</ul>";
    return section + end;
}

}  // namespace ecm::ecmlog
