/*
 * Builds a small HTML page that sets the learn cells of two drives side by side.
 * compareCorrections() decides which cells appear and which changes count as significant or reset;
 * one pass over its result fills the table rows, the reset list and the significant count, which
 * the page then prints with the verdict line first. The helpers above compareHtml() turn one cell,
 * one PROM ID or one table row into text and keep no state.
 */
#include "report/report_compare_html.h"

#include <cmath>
#include <cstdio>

#include "analysis/correction_compare.h"
#include "analysis/correction_text.h"
#include "analysis/summary.h"
#include "report/report_sections.h"
#include "text/fixed_text.h"

namespace ecm::ecmlog {

namespace {

// A dash stands for a cell without counted rows, tested first so that no percentage is asked of an
// empty cell. A figure that is not yet trusted goes in brackets, which the hint below the table
// explains.
std::string figureOf(const Correction& cell) {
    if (cell.samples == 0) return "–";
    return cell.trusted() ? percentText(cell.percent()) : "(" + percentText(cell.percent()) + ")";
}

std::string promText(const DriveCorrection& c) {
    // A log can lack the PROM ID, so it is tested before it is read. An ID of 1234 prints as "1234
    // (0x04D2)".
    if (!c.promId) return "none";
    char prom[32];
    std::snprintf(prom, sizeof prom, "%d (0x%04X)", *c.promId, *c.promId);
    return std::string(prom) + (c.promIdChanged ? ", changed during the log" : "");
}

std::string rowHtml(const CellChange& c, const DriveCorrection& before,
                    const DriveCorrection& after) {
    // The cell number indexes both drives' learnCells unchecked, so it must be in range for both.
    const Correction& a = before.learnCells[static_cast<std::size_t>(c.cell)];
    const Correction& b = after.learnCells[static_cast<std::size_t>(c.cell)];
    // A change and its error mean something only where both drives counted rows; otherwise the
    // change shows a dash and the error stays blank.
    const bool both = a.samples > 0 && b.samples > 0;
    std::string style;
    if (c.significant) style = c.change > 0 ? " class=\"adds\"" : " class=\"takes\"";
    return "<tr data-cell=\"" + std::to_string(c.cell) + "\"" + style + "><th>" +
           std::to_string(c.cell) + "</th><td>" + figureOf(a) + "</td><td>" + figureOf(b) +
           "</td><td>" + (both ? percentText(c.change) : "–") + "</td><td>" +
           (both ? "± " + fixed(c.error, 1) : "") + "</td><td>" +
           (c.significant ? "significant" : "") + (c.reset ? " learning reset" : "") + "</td></tr>";
}

}  // namespace

std::string compareHtml(const std::string& beforeName, const DriveCorrection& before,
                        const std::string& afterName, const DriveCorrection& after,
                        const ReportAssets& assets) {
    const std::string title = "Before and after: " + beforeName + ", " + afterName;
    // Only the page's style sheet is handed on; the other assets stay empty, which keeps the page
    // small.
    std::string page = pageHead(title, {{}, {}, {}, assets.pageStyle});
    page += "<header><h1>Fuel correction before and after</h1><p class=\"file\">Before: " +
            htmlEscape(beforeName) + ", PROM ID " + promText(before) +
            "<br>After: " + htmlEscape(afterName) + ", PROM ID " + promText(after) +
            "</p></header>";
    // Said only when both IDs are known: a log without one shows "none" in the header and proves
    // no change.
    if (before.promId && after.promId && *before.promId != *after.promId)
        page += "<p id=\"calibration\">The calibration changed: the PROM ID went from " +
                std::to_string(*before.promId) + " to " + std::to_string(*after.promId) + ".</p>";
    std::string rows, resets;
    int significant = 0;
    for (const CellChange& c : compareCorrections(before, after)) {
        rows += rowHtml(c, before, after);
        significant += c.significant ? 1 : 0;
        if (c.reset)
            resets += "<li>Cell " + std::to_string(c.cell) +
                      " lost its learning: the first drive left its block learn at " +
                      fixed(before.learnCells[static_cast<std::size_t>(c.cell)].lastCoarse, 0) +
                      ", the second started it at 128.</li>";
    }
    page +=
        "<section id=\"compare\"><p id=\"verdict\">" +
        (significant == 0 ? std::string("No cell changed significantly.")
                          : std::to_string(significant) + (significant == 1 ? " cell" : " cells") +
                                " changed significantly.") +
        "</p><table id=\"correction\"><thead><tr><th>cell</th><th>before</th><th>after</"
        "th><th>change</th><th>error</th><th></th></tr></thead><tbody>" +
        rows + "</tbody></table>";
    // The list is left out altogether when no cell was reset.
    if (!resets.empty()) page += "<ul id=\"resets\">" + resets + "</ul>";
    page +=
        "<p class=\"hint\">The fuel the ECM adds (+) or takes away (−) in each learn cell, "
        "fine × coarse / 128 × 128, counted " +
        htmlEscape(rulesText(before.rules)) +
        "; a change is significant when it is more than twice its combined standard error; "
        "a figure in brackets has less than " +
        shortNumber(kTrustedSeconds) + " s of rows.</p></section>";
    return page + "<footer>Made by ecmlog.</footer></body></html>\n";
}

}  // namespace ecm::ecmlog
