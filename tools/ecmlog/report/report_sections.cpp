/*
 * Makes the pieces of a report page as strings, without writing any output. Text from a log, a
 * definition file or an event passes through htmlEscape, while markup built here goes in as it is.
 * The ids and data- attributes are what the page script has to find the elements by, so a change
 * to one must be made in both places. pageHead and pageEnd enclose the rest: the first leaves the
 * body open, and the second expects the caller to have left the data's script element open.
 */
#include "report/report_sections.h"

#include "report/report_html.h"

namespace ecm::ecmlog {

// Neither the body nor the attributes are escaped, and the attributes bring their own leading
// space: "p", "x" and " class=\"hint\"" give <p class="hint">x</p>.
std::string tag(const char* name, const std::string& body, const std::string& attributes) {
    return std::string("<") + name + attributes + ">" + body + "</" + name + ">";
}

std::string summarySection(const DriveLog& log, const DriveSummary& s) {
    std::string facts;
    // Both texts are escaped here, so the calls below pass plain text and no markup.
    const auto fact = [&facts](const std::string& label, const std::string& value) {
        facts += "<tr><th>" + htmlEscape(label) + "</th><td>" + htmlEscape(value) + "</td></tr>";
    };
    fact("Started", log.dateText + " " + log.timeText);
    fact("Rows", std::to_string(s.rows) + " in " + std::to_string(s.blocks) +
                     (s.blocks == 1 ? " block" : " blocks"));
    // A log without rows keeps just the two facts above, since times, rate and gaps need rows to
    // be measured on.
    if (s.rows > 0) {
        fact("Duration", durationText(s.lastElapsed - s.firstElapsed) + " (" +
                             shortNumber(s.firstElapsed) + " s to " + shortNumber(s.lastElapsed) +
                             " s after ecmlink started)");
        fact("Logging on", durationText(s.loggedSeconds));
        fact("Average rate", shortNumber(s.averageRate) + " rows a second");
        // A longest gap of 0 means there was none, and then the row it came after is not looked
        // at.
        fact("Longest gap", s.longestGap > 0 ? shortNumber(s.longestGap) + " s, after the row at " +
                                                   shortNumber(s.longestGapAfter) + " s"
                                             : std::string("none"));
    }
    // The figures of the zoomed range start as the whole drive's; the page
    // script rewrites them as the charts zoom.
    std::string values =
        "<tr><th rowspan=\"2\">Value</th><th colspan=\"3\">whole drive</th><th colspan=\"3\" "
        "class=\"in-view\">in view <span id=\"view-range\"></span></th></tr>"
        "<tr><th>min</th><th>mean</th><th>max</th><th>min</th><th>mean</th><th>max</th></tr>";
    // The row test is part of the loop's condition: without rows the table keeps its two header
    // lines and nothing else. The index d counts the derived values from 0, and kFirstDerived + d
    // is the channel of the same value.
    for (std::size_t d = 0; s.rows > 0 && d < kDerivedValues; ++d) {
        const ValueRange& r = s.derived[d];
        const std::size_t field = log.derivedField(kFirstDerived + static_cast<int>(d));
        // Makes the three cells in the order of the header, min, mean, max. It is used twice per
        // row, once for the whole drive and once with the in-view class that marks the cells to be
        // rewritten.
        const auto figures = [&r](const char* cell) {
            std::string three;
            for (const double v : {r.min, r.mean, r.max}) {
                three += cell;
                three += shortNumber(v);
                three += "</td>";
            }
            return three;
        };
        // The page counts columns without the log's field 0, so field 5 is column 4, as in the
        // "columns" array of the drive's data.
        values += "<tr data-column=\"" + std::to_string(field - 1) + "\"><td>" +
                  htmlEscape(log.names[field]) + "</td>" + figures("<td>") +
                  figures("<td class=\"in-view\">") + "</tr>";
    }
    return "<section id=\"summary\"><h2>Summary</h2><table class=\"facts\">" + facts +
           "</table><div class=\"table-scroll\"><table class=\"values\" id=\"value-ranges\">" +
           values + "</table></div></section>";
}

std::string flagSection(const DriveSummary& s) {
    std::string body;
    // This has to be asked first: a log without flag columns may have an empty list too, and that
    // would wrongly read as no bit having been set.
    if (!s.hasFlagBits) {
        body = "<p>This log was written without the raw and flag columns.</p>";
    } else if (s.bitsSet.empty()) {
        body = "<p>No flag bit was set during the drive.</p>";
    } else {
        body =
            "<p>Every flag bit that was set at some moment, under its name from the definition "
            "file; the "
            "trouble codes of the malfunction bytes show up here. Each bit is counted on its own "
            "packet.</p>"
            "<table id=\"flag-bits\"><tr><th>Bit</th><th>time set</th><th>packets</th><th>first "
            "at</th></tr>";
        for (const FlagBitTime& bit : s.bitsSet) {
            // data-bit carries the bit's number, as the visible cell shows only its name.
            body += "<tr data-bit=\"" + std::to_string(bit.bit) + "\"><td>" + htmlEscape(bit.name) +
                    "</td><td>" + durationText(bit.seconds) + "</td><td>" +
                    std::to_string(bit.packets) + "</td><td>" + shortNumber(bit.firstElapsed) +
                    " s</td></tr>";
        }
        body += "</table>";
    }
    return "<section id=\"flags\"><h2>Flag bits and trouble codes</h2>" + body + "</section>";
}

std::string chartsSection(bool hasClock) {
    std::string axis =
        "<label for=\"time-axis\">Time axis:</label> <select id=\"time-axis\"><option "
        "value=\"elapsed\">seconds after ecmlink started</option>";
    // Offered only where a clock start is known; without one, elapsed seconds are the single
    // choice.
    if (hasClock) axis += "<option value=\"clock\">clock time</option>";
    axis += "</select>";
    return "<section id=\"charts\"><h2>Time charts</h2><p class=\"hint\">Drag across a chart to "
           "zoom, double-click to zoom out again; every chart, the table of figures in view, the "
           "fuel-trim table, the scatter plot and the histogram follow. Shift and drag (or the "
           "arrow keys, with + and − to zoom) to pan. The legends show each value under the "
           "cursor; gaps are where logging was off, lines and bands mark the events.</p>"
           "<div class=\"controls\" id=\"picker\">" +
           axis +
           " <label for=\"column-picker\">Add a chart of another column:</label> "
           "<select id=\"column-picker\"></select> <button id=\"add-chart\" "
           "type=\"button\">Add</button></div>"
           "<div id=\"chart-list\" tabindex=\"0\"></div><noscript>The charts need "
           "JavaScript.</noscript></section>";
}

namespace {

// The events listed at first: a day's drive can have thousands, and a page
// with all of them in its table takes half a second longer to open. The rest
// come from the drive's data at a click.
constexpr std::size_t kListedEvents = 300;

}  // namespace

std::string eventsSection(const std::vector<DriveEvent>& events) {
    std::string body;
    if (events.empty()) {
        body = "<p>None: the loop never changed, no enrichment, fuel cut, trouble code or gap.</p>";
    } else {
        body =
            "<div class=\"table-scroll\"><table "
            "id=\"event-list\"><tr><th>at</th><th>event</th></tr>";
        // Stops at whichever comes first: 120 events are all listed, while of 1000 the first 300
        // are.
        for (std::size_t k = 0; k < events.size() && k < kListedEvents; ++k) {
            const DriveEvent& event = events[k];
            // The row carries the event's start and end in seconds, so a click can zoom to its
            // span without looking the event up. The kind's name doubles as a CSS class.
            body += "<tr class=\"event " + std::string(eventKindName(event.kind)) +
                    "\" data-at=\"" + shortNumber(event.elapsed) + "\" data-until=\"" +
                    shortNumber(event.until) + "\"><td>" + shortNumber(event.elapsed) +
                    " s</td><td>" + htmlEscape(event.text) + "</td></tr>";
        }
        body += "</table></div>";
        // With exactly kListedEvents events the table is complete and there is no button. Beyond
        // that, data-listed tells how many rows the table already has.
        if (events.size() > kListedEvents) {
            body += "<p><button type=\"button\" id=\"more-events\" data-listed=\"" +
                    std::to_string(kListedEvents) + "\">List all " + std::to_string(events.size()) +
                    " events</button></p>";
        }
    }
    return "<section id=\"events\"><h2>Events</h2><p class=\"hint\">Marked on every time chart; "
           "a click on one zooms the charts to it.</p>" +
           body + "</section>";
}

// The scatter plot and the histogram, drawn by the page script from the drive's columns.
std::string plotsSection() {
    // The selects are left empty here, because the columns to choose from depend on the drive
    // shown.
    return "<section id=\"scatter\"><h2>Scatter plot</h2><div class=\"controls\">"
           "<label>across <select id=\"scatter-x\"></select></label> "
           "<label>up <select id=\"scatter-y\"></select></label> "
           "<label>colour <select id=\"scatter-colour\"></select></label></div>"
           "<div id=\"scatter-chart\" class=\"plot\"></div></section>"
           "<section id=\"histogram\"><h2>Histogram: time spent at each value</h2>"
           "<div class=\"controls\"><label>of <select id=\"histogram-column\"></select></label>"
           "</div><div id=\"histogram-chart\" class=\"plot\"></div></section>";
}

// Turns "</script" into "<\/script". An HTML parser ends a script element at the first such text,
// even inside a JavaScript string, whereas in a string literal "\/" means the same as "/".
std::string scriptText(std::string_view code) {
    std::string out(code);
    // The search goes on from the place just changed; the text there no longer matches, so the
    // loop moves forward and ends.
    for (std::size_t at = 0; (at = out.find("</script", at)) != std::string::npos;)
        out.replace(at, 2, "<\\/");
    return out;
}

std::string pageHead(const std::string& title, const ReportAssets& assets) {
    std::string page =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">";
    page += tag("title", htmlEscape(title));
    // The styles go in unescaped, since a browser takes a style element's text literally and would
    // not turn "&gt;" back into ">".
    page +=
        tag("style", std::string(assets.chartStyle)) + tag("style", std::string(assets.pageStyle));
    // Comes before the other scripts because a listener hears only the errors raised after it was
    // added. Messages pile up in one list and are joined by " | " in an attribute of the root
    // element, where they can be read without running code in the page.
    page +=
        "<script>window.ecmlogErrors=[];window.addEventListener('error',function(e){"
        "window.ecmlogErrors.push(String(e.message));document.documentElement.setAttribute('data-"
        "script-errors',"
        "window.ecmlogErrors.join(' | '));});</script>";
    return page + "</head><body data-ready=\"0\">";
}

// The leading "</script>" ends the data element the caller left open. Scripts like these run in
// document order, so the chart script has run before the page script starts.
std::string pageEnd(const ReportAssets& assets) {
    return "</script>" + tag("script", scriptText(assets.chartScript)) +
           tag("script", scriptText(assets.pageScript)) + "</body></html>\n";
}

}  // namespace ecm::ecmlog
