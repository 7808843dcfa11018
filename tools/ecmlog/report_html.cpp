/*
 * Builds the whole report page in memory as one string. reportHtml lays out the page: it calls a
 * function for each table section, embeds the drive as JSON through reportData, and puts the
 * scripts last. Text taken from the log goes through htmlEscape on its way into markup and through
 * jsonString on its way into JSON, so each piece is escaped once, where it is written out. The
 * charts are not drawn here: reportData only says which columns each one shows, by their position
 * in its own column list. Nothing is kept between calls except the constant list of charts.
 */
#include "report_html.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

namespace ecm::ecmlog {

namespace {

// The charts a drive opens with: title and derived channels.
struct DefaultChart {
    const char* title;
    // Derived channel numbers, not column positions: reportData turns them into positions, because
    // where the derived fields start depends on the log.
    std::vector<int> channels;
};
const std::vector<DefaultChart>& defaultCharts() {
    // Built on the first call and then shared, so reportData can call this inside its loops
    // without building the list again.
    static const std::vector<DefaultChart> charts = {
        {"Engine speed", {kEngineSpeed}},
        {"Throttle", {kThrottle}},
        {"Air flow", {kAirFlow}},
        {"Spark advance", {kSparkAdvance}},
        {"Oxygen sensor", {kOxygen}},
        {"Coolant and air temperatures", {kCoolant, kAirTemperature}},
        {"Fuel corrections (128 is neutral)", {kFineCorrection, kCoarseCorrection}},
        {"Battery", {kBattery}},
        {"Vehicle speed", {kVehicleSpeed}},
    };
    return charts;
}

// A value for a chart: three decimals at most, enough for any pixel.
void appendChartNumber(std::string& out, double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.3f", value);
    // The format always writes three decimals, so the loop below stops at the point at the latest
    // and cannot eat zeros of the whole part: 128.000 becomes 128, and 12.500 becomes 12.5.
    std::string_view digits = text;
    while (digits.back() == '0') digits.remove_suffix(1);
    if (digits.back() == '.') digits.remove_suffix(1);
    // A small negative such as -0.0001 is printed as -0.000 and stripped to -0; it is written as
    // plain 0.
    if (digits == "-0") digits = "0";
    out += digits;
}

// One column as JSON: {"v":[...]} value by value, or {"r":[value,count,...]}
// in runs where that is shorter (most raw bytes and all bits change seldom).
using Cell = std::optional<double>;
// Writes only the member, without braces, so the caller has to open and close the object around
// it. An empty cell becomes null in both forms.
void appendColumn(std::string& out, const std::vector<Cell>& values) {
    const auto number = [&out](const Cell& v) {
        if (v)
            appendChartNumber(out, *v);
        else
            out += "null";
    };
    // First pass: count the stretches of equal neighbours, where two empty cells count as equal.
    // The form has to be known before anything is written, because its key comes first.
    std::size_t runs = 0;
    for (std::size_t i = 0; i < values.size(); ++i)
        if (i == 0 || values[i] != values[i - 1]) ++runs;
    // A run costs two entries, its value and its count, so runs have to be clearly fewer to pay
    // off. With 300 rows, 99 runs are written as runs (297 < 300) and 100 are not. A log without
    // rows gives 0 < 0 and so an empty value list.
    if (runs * 3 < values.size()) {
        out += "\"r\":[";
        for (std::size_t i = 0; i < values.size();) {
            // j moves to the first cell that differs, so j - i is the length of the run, and i = j
            // goes on from there. The cells 5,5,5,5,7,7,7 have 2 runs, 6 < 7, and come out as
            // 5,4,7,3.
            std::size_t j = i;
            while (j < values.size() && values[j] == values[i]) ++j;
            if (i > 0) out += ',';
            number(values[i]);
            out += ',' + std::to_string(j - i);
            i = j;
        }
    } else {
        out += "\"v\":[";
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i > 0) out += ',';
            number(values[i]);
        }
    }
    out += ']';
}

// The fields lie in the order raw, bit, derived, so the tests must run from the lowest limit up. A
// log without the raw and flag columns has neither of the first two, and the field number alone
// would give a wrong kind.
const char* columnKind(const DriveLog& log, std::size_t field) {
    if (!log.hasRawAndFlagColumns) return "derived";
    if (field < kFirstBitField) return "raw";
    if (field < kFirstBitField + kFlagBits) return "bit";
    return "derived";
}

// Gives one cell for each row, whatever the kind, so that a column stays in step with the time
// axis that reportData writes.
std::vector<Cell> columnValues(const DriveLog& log, std::size_t field) {
    std::vector<Cell> values(log.rows.size());
    // Held as a std::string so that the comparisons below compare the text and not two pointers.
    const std::string kind = columnKind(log, field);
    for (std::size_t i = 0; i < log.rows.size(); ++i) {
        const auto& row = log.rows[i];
        if (kind == "raw") {
            values[i] = row.raw[field - kFirstRawField];
        } else if (kind == "bit") {
            // A row for which ownBits gives null keeps its empty cell. The chart then has null
            // there instead of a 0 that would claim the bit was read as clear.
            const auto* own = ownBits(log, i);  // on its own packet's row
            if (own) values[i] = bitOf(*own, static_cast<int>(field - kFirstBitField)) ? 1 : 0;
        } else {
            // The position of the first derived field is taken off, which leaves an index from 0
            // into row.derived, with or without raw and flag columns before it.
            values[i] = row.derived[field - log.derivedField(kFirstDerived)];
        }
    }
    return values;
}

// The body goes in as it is, so callers escape it first or pass text meant as markup or code.
// Attributes have to bring their own leading space.
std::string tag(const char* name, const std::string& body, const std::string& attributes = "") {
    return std::string("<") + name + attributes + ">" + body + "</" + name + ">";
}

std::string summarySection(const DriveLog& log, const DriveSummary& s) {
    std::string facts;
    // Escapes both label and value, so callers pass plain text; markup in them would show up as
    // text.
    const auto fact = [&facts](const std::string& label, const std::string& value) {
        facts += "<tr><th>" + htmlEscape(label) + "</th><td>" + htmlEscape(value) + "</td></tr>";
    };
    fact("Started", log.dateText + " " + log.timeText);
    fact("Rows", std::to_string(s.rows) + " in " + std::to_string(s.blocks) +
                     (s.blocks == 1 ? " block" : " blocks"));
    // Without rows there are no times to report, so only the start and the row count are listed.
    if (s.rows > 0) {
        fact("Duration", durationText(s.lastElapsed - s.firstElapsed) + " (" +
                             shortNumber(s.firstElapsed) + " s to " + shortNumber(s.lastElapsed) +
                             " s after ecmlink started)");
        fact("Logging on", durationText(s.loggedSeconds));
        fact("Average rate", shortNumber(s.averageRate) + " rows a second");
        fact("Longest gap", s.longestGap > 0 ? shortNumber(s.longestGap) + " s, after the row at " +
                                                   shortNumber(s.longestGapAfter) + " s"
                                             : std::string("none"));
    }
    std::string values = "<tr><th>Value</th><th>min</th><th>mean</th><th>max</th></tr>";
    // The row count is part of the loop condition, so a log without rows leaves just the heading
    // line of this table rather than ranges that were never worked out.
    for (std::size_t d = 0; s.rows > 0 && d < kDerivedValues; ++d) {
        const ValueRange& r = s.derived[d];
        values += "<tr><td>" +
                  htmlEscape(log.names[log.derivedField(kFirstDerived + static_cast<int>(d))]) +
                  "</td><td>" + shortNumber(r.min) + "</td><td>" + shortNumber(r.mean) +
                  "</td><td>" + shortNumber(r.max) + "</td></tr>";
    }
    return "<section id=\"summary\"><h2>Summary</h2><table class=\"facts\">" + facts +
           "</table><table class=\"values\" id=\"value-ranges\">" + values + "</table></section>";
}

std::string flagSection(const DriveSummary& s) {
    std::string body;
    // Asked before the list is looked at: a log without flag columns has an empty list too, but
    // that does not mean that no bit was set.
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
            body += "<tr data-bit=\"" + std::to_string(bit.bit) + "\"><td>" + htmlEscape(bit.name) +
                    "</td><td>" + durationText(bit.seconds) + "</td><td>" +
                    std::to_string(bit.packets) + "</td><td>" + shortNumber(bit.firstElapsed) +
                    " s</td></tr>";
        }
        body += "</table>";
    }
    return "<section id=\"flags\"><h2>Flag bits and trouble codes</h2>" + body + "</section>";
}

// Further from 128, stronger: red where the ECM adds fuel, blue where it takes it away.
std::string cellColour(const FuelCell& cell) {
    // Signed distances from neutral: above 0 the correction adds fuel, below 0 it takes fuel away.
    const double fine = cell.fineMean() - kNeutralCorrection,
                 coarse = cell.coarseMean() - kNeutralCorrection;
    // The mean further from neutral decides both hue and strength, and on a tie the fine one does.
    // Fine 130 and coarse 120 give 2 and -8, so the coarse one wins and the cell is blue.
    const double off = std::abs(fine) >= std::abs(coarse) ? fine : coarse;
    // Grows evenly up to 16 away and stays at 1 beyond that. A distance of 8 gives 0.5 and a
    // lightness of 97 - 20 = 77%; neutral gives 97% and full strength 57%. The legend in
    // fuelSection names the same 16 in its text, so the two must change together.
    const double strength = std::min(std::abs(off) / 16.0, 1.0);
    char style[64];
    std::snprintf(style, sizeof style, "background:hsl(%d,75%%,%.0f%%)", off >= 0 ? 0 : 215,
                  97 - 40 * strength);
    return style;
}

// Labels one row or column of the fuel table. With a step of 500 and 4 cells, index 1 gives
// 500–1000 and the last, index 3, gives 1500+, as that cell has no upper end. Fractions are cut
// off, so the labels are exact only for steps that are whole numbers.
std::string rangeText(int index, double step, int cells, const char* unit) {
    const auto from = static_cast<int>(index * step);
    if (index == cells - 1) return std::to_string(from) + "+ " + unit;
    return std::to_string(from) + "–" + std::to_string(static_cast<int>((index + 1) * step)) + " " +
           unit;
}

std::string oneDecimal(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

std::string fuelSection(const FuelTable& fuel) {
    std::string table = "<table id=\"fuel-table\"><tr><th>rpm \\ air flow</th>";
    for (int a = 0; a < FuelTable::kAirFlowCells; ++a)
        table += "<th>" + rangeText(a, FuelTable::kAirFlowStep, FuelTable::kAirFlowCells, "g/s") +
                 "</th>";
    table += "</tr>";
    for (int r = 0; r < FuelTable::kRpmCells; ++r) {
        table +=
            "<tr><th>" + rangeText(r, FuelTable::kRpmStep, FuelTable::kRpmCells, "rpm") + "</th>";
        for (int a = 0; a < FuelTable::kAirFlowCells; ++a) {
            const FuelCell& cell = fuel.at(r, a);
            // The position and sample count go on each cell as data attributes, the empty ones
            // included, so a script can find a cell without counting table elements.
            const std::string place = " data-rpm-cell=\"" + std::to_string(r) +
                                      "\" data-air-cell=\"" + std::to_string(a) +
                                      "\" data-samples=\"" + std::to_string(cell.samples) + "\"";
            // Leaves before any mean is asked for: a cell without samples has none to show.
            if (cell.samples == 0) {
                table += "<td class=\"empty\"" + place + "></td>";
                continue;
            }
            // A cell with few samples still shows its means but gets no inline colour, so a
            // handful of samples does not stand out like a well-filled cell; its look is left to
            // the class.
            const bool few = cell.samples < FuelTable::kFewSamples;
            // The attributes carry the means as shortNumber writes them, to two decimals, while
            // the visible text is rounded to one.
            table += "<td class=\"" + std::string(few ? "cell few" : "cell") + "\"" + place +
                     " data-fine=\"" + shortNumber(cell.fineMean()) + "\" data-coarse=\"" +
                     shortNumber(cell.coarseMean()) + "\"" +
                     (few ? std::string() : " style=\"" + cellColour(cell) + "\"") + "><b>" +
                     oneDecimal(cell.fineMean()) + "</b> / <b>" + oneDecimal(cell.coarseMean()) +
                     "</b><small>" + std::to_string(cell.samples) + "</small></td>";
        }
        table += "</tr>";
    }
    table += "</table>";
    // The steps and the sample limit come from FuelTable's constants and follow them, but the 128
    // is fixed text and has to be kept equal to kNeutralCorrection by hand.
    const std::string legend =
        "<p>Each cell: mean fine / mean coarse closed-loop correction, and below them the number "
        "of samples. Rows: "
        "engine speed in steps of " +
        std::to_string(static_cast<int>(FuelTable::kRpmStep)) +
        " rpm; columns: air flow in steps of " +
        std::to_string(static_cast<int>(FuelTable::kAirFlowStep)) +
        " g/s; the last row and column take everything above. 128 is neutral. The colour shows how "
        "far the further "
        "of the two means lies from 128: <span class=\"lean\">red, the ECM adds fuel (the engine "
        "runs lean "
        "there)</span>, <span class=\"rich\">blue, it takes fuel away (rich)</span>; full colour "
        "at 16 away. Cells "
        "with fewer than " +
        std::to_string(FuelTable::kFewSamples) + " samples are grey.</p>";
    return "<section id=\"fuel\"><h2>Fuel-trim table</h2>" + legend +
           "<div class=\"table-scroll\">" + table + "</div></section>";
}

// A script element's text must not close the element early.
std::string scriptText(std::string_view code) {
    std::string out(code);
    // Puts a backslash before the slash, which a JavaScript string literal reads as the same
    // slash. The search can go on from the same place, since the changed text no longer matches.
    for (std::size_t at = 0; (at = out.find("</script", at)) != std::string::npos;)
        out.replace(at, 2, "<\\/");
    return out;
}

}  // namespace

// The single quote is left as it is, so the result fits element text and attributes in double
// quotes, the kind used on this page, but not attributes in single quotes.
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

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    // Unsigned, so that the bytes of a UTF-8 character, 0x80 and up, pass through unchanged. As a
    // signed char they could be negative, count as below 0x20 and be escaped as control
    // characters.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == '<' || c == '>' || c == '&') {
            // Room for the backslash, the u, four hex digits and the closing zero, 7 in all.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string reportData(const DriveLog& log) {
    std::string out = "{\"x\":[";
    for (std::size_t i = 0; i < log.rows.size(); ++i) {
        if (i > 0) out += ',';
        appendChartNumber(out, log.rows[i].elapsed);
    }
    // Each break is the index of the first row of a new block: rows in blocks 1,1,2,2,3 give 2 and
    // 4. The first row is not listed.
    out += "],\"breaks\":[";
    // The row index cannot tell whether a comma is due, since the first break may come at any row.
    bool first = true;
    for (std::size_t i = 1; i < log.rows.size(); ++i) {
        if (log.rows[i].block == log.rows[i - 1].block) continue;
        if (!first) out += ',';
        out += std::to_string(i);
        first = false;
    }
    out += "],\"columns\":[";
    // Starts at field 1; the time axis has already been written as x. Column n of the list is
    // therefore field n + 1.
    for (std::size_t f = 1; f < log.fieldCount(); ++f) {
        if (f > 1) out += ',';
        out +=
            "{\"name\":" + jsonString(log.names[f]) + ",\"kind\":\"" + columnKind(log, f) + "\",";
        appendColumn(out, columnValues(log, f));
        out += '}';
    }
    out += "],\"charts\":[";
    for (std::size_t c = 0; c < defaultCharts().size(); ++c) {
        if (c > 0) out += ',';
        out += "{\"title\":" + jsonString(defaultCharts()[c].title) + ",\"columns\":[";
        for (std::size_t k = 0; k < defaultCharts()[c].channels.size(); ++k) {
            if (k > 0) out += ',';
            // The 1 taken off makes up for the column list starting at field 1. If that start
            // changes, this has to change with it, or the charts would show the neighbouring
            // columns.
            out += std::to_string(log.derivedField(defaultCharts()[c].channels[k]) - 1);
        }
        out += "]}";
    }
    return out + "]}";
}

std::string reportHtml(const DriveLog& log, const DriveSummary& summary, const FuelTable& fuel,
                       const ReportAssets& assets) {
    // Kept unescaped, because it is escaped at each of its two uses; doing it here as well would
    // show the entities as text.
    const std::string title = "Drive of " + log.dateText + " " + log.timeText;
    std::string page =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">";
    page += tag("title", htmlEscape(title + " — " + log.fileName));
    // The styles go in unchanged, so neither may contain a closing style tag.
    page +=
        tag("style", std::string(assets.chartStyle)) + tag("style", std::string(assets.pageStyle));
    // First of all: a script error anywhere on the page is shown and kept for tests.
    page +=
        "<script>window.ecmlogErrors=[];window.addEventListener('error',function(e){"
        "window.ecmlogErrors.push(String(e.message));document.documentElement.setAttribute('data-"
        "script-errors',"
        "window.ecmlogErrors.join(' | '));});</script>";
    page += "</head><body data-ready=\"0\">";
    page += "<header><h1>" + htmlEscape(title) + "</h1><p class=\"file\">" +
            htmlEscape(log.fileName) + "</p></header>";
    page += summarySection(log, summary);
    page +=
        "<section id=\"charts\"><h2>Time charts</h2><p class=\"hint\">Drag across a chart to zoom, "
        "double-click to zoom out again; every chart follows, and the legends show each value "
        "under the "
        "cursor. Times are seconds after ecmlink started; gaps are where logging was off.</p>"
        "<div id=\"picker\"><label for=\"column-picker\">Add a chart of another column:</label> "
        "<select id=\"column-picker\"></select> <button id=\"add-chart\" "
        "type=\"button\">Add</button></div>"
        "<div id=\"chart-list\"></div><noscript>The charts need JavaScript.</noscript></section>";
    page += fuelSection(fuel);
    page += flagSection(summary);
    page += "<footer>Made by ecmlog from " + htmlEscape(log.fileName) + ".</footer>";
    // Does not need scriptText: the names and titles in it went through jsonString, and the rest
    // is numbers and fixed words.
    page += "<script id=\"drive-data\" type=\"application/json\">" + reportData(log) + "</script>";
    // The order matters: these scripts run as the page is read, so the sections and the data must
    // stand above them, and the charting library must come before the page script that uses it.
    page += tag("script", scriptText(assets.chartScript));
    page += tag("script", scriptText(assets.pageScript));
    page += "</body></html>\n";
    return page;
}

}  // namespace ecm::ecmlog
