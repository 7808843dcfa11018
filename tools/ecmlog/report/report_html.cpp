/*
 * Puts the report page together in three stretches: the head and the visible sections, the drive's
 * data as JSON, and the page's end. writeReportHtml sends them to the output in that order, from
 * figures already made and a ReportData already fed. reportHtml is the way in for a log held
 * whole: it feeds the rows to the builders itself, then calls writeReportHtml with a string as the
 * output.
 */
#include "report/report_html.h"

#include <optional>
#include <vector>

#include "analysis/correction_text.h"
#include "analysis/drive_card.h"
#include "report/report_correction_html.h"
#include "report/report_data.h"
#include "report/report_fuel_html.h"
#include "report/report_sections.h"

namespace ecm::ecmlog {

// Goes over the text once, so the ampersand of an entity it has just written is not escaped again.
// Single quotes pass unchanged, so an attribute holding the result needs double quotes.
std::string htmlEscape(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

namespace {

// The page up to the drive's data: the head with the styles and the error
// catcher, then every section.
std::string pageBeforeData(const ReportFigures& figures, const ReportAssets& assets) {
    const DriveLog& head = figures.head;
    const std::string title = "Drive of " + head.dateText + " " + head.timeText;
    std::string page = pageHead(title + " — " + head.fileName, assets);
    page += "<header><h1>" + htmlEscape(title) + "</h1><p class=\"file\">" +
            htmlEscape(head.fileName) + "</p></header>";
    page += correctionSection(figures.correction, figures.card);
    page += summarySection(head, figures.summary);
    page += chartsSection(clockStart(head).has_value());
    page += eventsSection(figures.events);
    page += fuelSection(head, figures.fuel);
    page += plotsSection();
    page += flagSection(figures.summary);
    page += "<footer>Made by ecmlog from " + htmlEscape(head.fileName) + ".</footer>";
    // The element is left open for the JSON, which has to come next with no markup between.
    // Browsers don't run a script of this type, and don't decode HTML entities in it, so
    // htmlEscape would be wrong for its strings.
    page += "<script id=\"drive-data\" type=\"application/json\">";
    return page;
}

}  // namespace

// When the data fails, the first stretch has already gone to `out`, so the caller is left with
// part of a page and has to treat it as unfinished.
Status writeReportHtml(const ReportFigures& figures, ReportData& data, const ReportAssets& assets,
                       TextOutput& out, const RunTasks& run) {
    out.write(pageBeforeData(figures, assets));
    if (Status written = data.write(figures.head, figures.events, out, run); !written)
        return written;
    out.write(pageEnd(assets));
    return {};
}

Result<std::string> reportHtml(const DriveLog& log, const DriveSummary& summary,
                               const FuelTable& fuel, const std::vector<DriveEvent>& events,
                               const ReportAssets& assets) {
    ReportData data;
    CorrectionBuilder correction;
    CardBuilder card;
    data.addRows(log);
    for (std::size_t i = 0; i < log.rows.size(); ++i) {
        const DriveLog::Row* next = i + 1 < log.rows.size() ? &log.rows[i + 1] : nullptr;
        correction.add(log, log.rows[i], next);
        card.add(log, log.rows[i], next);
    }
    const DriveCorrection corrected = correction.finish();
    const std::string cardTextOf = cardText(log, summary, corrected, card.finish());
    StringOutput out;
    // ReportFigures holds references, so the correction and the card text must stay alive until
    // the call returns. No `run` is given, so the columns are packed one after another.
    if (Status written =
            writeReportHtml({log, summary, fuel, events, corrected, cardTextOf}, data, assets, out);
        !written)
        return written.failure();
    // A member of a local is not moved by a plain return, so without std::move the whole page
    // would be copied.
    return std::move(out.text);
}

}  // namespace ecm::ecmlog
