/*
 * Puts a page for several drives together in three stretches: everything up to the data, the
 * drives' data objects from the caller's callback, and the closing brackets with the scripts. The
 * first stretch ends inside an open script element and an open JSON array, which the last one
 * closes, so the three must be written in this order. The index of a drive in the vector ties the
 * parts together: the choice list, the table rows, the templates and the data array count drives
 * by it. The whole first stretch is built as one string before a byte is written.
 */
#include "report/report_season_html.h"

#include "report/report_correction_html.h"
#include "report/report_fuel_html.h"
#include "report/report_sections.h"

namespace ecm::ecmlog {

namespace {

// Drives are numbered from 1 for the reader, so k = 0 gives "1: " and then date, time and file
// name. The text is plain, and the caller escapes it.
std::string driveName(const SeasonDrive& drive, std::size_t k) {
    return std::to_string(k + 1) + ": " + drive.head.dateText + " " + drive.head.timeText + ", " +
           drive.head.fileName;
}

// The list of drives and the choice of the one shown.
std::string drivesSection(const std::vector<SeasonDrive>& drives) {
    std::string options, rows;
    for (std::size_t k = 0; k < drives.size(); ++k) {
        const SeasonDrive& d = drives[k];
        // The option's value is the index from 0, the same number as data-drive on the rows and
        // templates, while its text counts from 1.
        options += "<option value=\"" + std::to_string(k) + "\">" + htmlEscape(driveName(d, k)) +
                   "</option>";
        // The first and last elapsed times are read only if there are rows; a drive without any is
        // listed with a duration of 0.
        const double duration =
            d.summary.rows > 0 ? d.summary.lastElapsed - d.summary.firstElapsed : 0;
        rows += "<tr class=\"drive\" data-drive=\"" + std::to_string(k) + "\"><td>" +
                std::to_string(k + 1) + "</td><td>" +
                htmlEscape(d.head.dateText + " " + d.head.timeText) + "</td><td>" +
                htmlEscape(d.head.fileName) + "</td><td>" + durationText(duration) + "</td><td>" +
                std::to_string(d.summary.rows) + "</td><td>" + std::to_string(d.fuel.rowsCounted) +
                "</td></tr>";
    }
    return "<section id=\"drives\"><h2>Drives</h2><p class=\"hint\">The summary, the time "
           "charts, the events, the scatter plot, the histogram and the flag bits show the drive "
           "chosen here (or clicked in the list); the fuel-trim table counts every drive unless "
           "told otherwise, and the overlay draws one value of every drive.</p>"
           "<div class=\"controls\"><label for=\"drive-choice\">Drive shown:</label> <select "
           "id=\"drive-choice\">" +
           options +
           "</select></div><div class=\"table-scroll\"><table id=\"drive-list\"><tr><th>drive</"
           "th><th>started</th><th>log</th><th>duration</th><th>rows</th><th>fuel-table "
           "rows</th></tr>" +
           rows + "</table></div></section>";
}

std::string overlaySection() {
    return "<section id=\"overlay\"><h2>One value across drives</h2><p class=\"hint\">Each "
           "drive in its own colour, on time from its own start; drag to zoom, double-click to "
           "zoom out.</p><div class=\"controls\"><label>value <select "
           "id=\"overlay-column\"></select></label></div><div id=\"overlay-chart\" "
           "class=\"plot\"></div></section>";
}

// A part each drive has: the shown drive's in its box, every drive's in a template.
std::string drivePart(const std::vector<SeasonDrive>& drives, const char* part,
                      const std::function<std::string(const SeasonDrive&)>& make) {
    // Needs at least one drive, which writeSeasonHtml checks. The first drive's part is made
    // twice, here and in its template below, so that it can be shown again after another drive
    // took the box. Ids repeated in the templates don't clash, since a template's content is not
    // part of the live document.
    std::string out =
        "<div data-drive-part=\"" + std::string(part) + "\">" + make(drives[0]) + "</div>";
    for (std::size_t k = 0; k < drives.size(); ++k) {
        out += "<template data-part=\"" + std::string(part) + "\" data-drive=\"" +
               std::to_string(k) + "\">" + make(drives[k]) + "</template>";
    }
    return out;
}

std::string seasonBeforeData(const std::vector<SeasonDrive>& drives, const FuelTable& together,
                             const ReportAssets& assets) {
    // The dates are those of the first and last drive in the vector's order; nothing here sorts
    // them.
    const std::string title = std::to_string(drives.size()) + " drives, " +
                              drives.front().head.dateText + " to " + drives.back().head.dateText;
    std::string page = pageHead(title, assets);
    bool anyClock = false;
    std::string files;
    for (const SeasonDrive& d : drives) {
        // One drive with a known clock start is enough for the page to offer the clock axis.
        anyClock = anyClock || clockStart(d.head).has_value();
        files += (files.empty() ? "" : ", ") + d.head.fileName;
    }
    page += "<header><h1>" + htmlEscape(title) + "</h1><p class=\"file\">" + htmlEscape(files) +
            "</p></header>";
    std::vector<const DriveCorrection*> corrections;
    // The sum starts as a copy of the first drive's correction, so the loop adds from the second
    // on; adding k = 0 too would count that drive twice.
    DriveCorrection all = drives.front().correction;
    for (std::size_t k = 0; k < drives.size(); ++k) {
        // These pointers lead into the caller's vector and stay good only while it is unchanged.
        corrections.push_back(&drives[k].correction);
        if (k > 0) addCorrection(all, drives[k].correction);
    }
    page += seasonCorrectionSection(corrections, all);
    page += drivesSection(drives) + overlaySection();
    page += drivePart(drives, "summary",
                      [](const SeasonDrive& d) { return summarySection(d.head, d.summary); });
    page += chartsSection(anyClock);
    page +=
        drivePart(drives, "events", [](const SeasonDrive& d) { return eventsSection(d.events); });
    page += fuelSection(drives.front().head, together, true);
    page += plotsSection();
    page += drivePart(drives, "flags", [](const SeasonDrive& d) { return flagSection(d.summary); });
    page += "<footer>Made by ecmlog from " + htmlEscape(files) + ".</footer>";
    // Leaves the script element, the object and the "drives" array open for the data that follows.
    return page + "<script id=\"drive-data\" type=\"application/json\">{\"drives\":[";
}

}  // namespace

Status writeSeasonHtml(const std::vector<SeasonDrive>& drives, const FuelTable& together,
                       const std::function<Status(TextOutput&)>& drivesData,
                       const ReportAssets& assets, TextOutput& out) {
    // Tested before anything is written, so this failure leaves the output untouched; the code
    // before the data takes the first and last drive without asking.
    if (drives.empty()) return Failure{"no drive to show"};
    out.write(seasonBeforeData(drives, together, assets));
    // By now the start of the page is in the output, and a failure leaves it there without its
    // end.
    if (Status written = drivesData(out); !written) return written;
    // The "]}" closes the array and object opened by seasonBeforeData, and pageEnd begins by
    // closing the script element around them.
    out.write("]}" + pageEnd(assets));
    return {};
}

}  // namespace ecm::ecmlog
