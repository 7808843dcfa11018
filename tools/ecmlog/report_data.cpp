/*
 * Turns one drive's log and events into the JSON object that the page script draws from. Each
 * append function adds its own members to one growing string without a comma before or after them,
 * and reportData sets the braces and the commas between. Columns are named by their index in the
 * "columns" array, which is the log's field number less one; the first charts, the scatter plot,
 * the histogram and the fuel rules all refer to columns that way.
 */
#include "report_data.h"

#include <cstdio>
#include <optional>

#include "column_unit.h"
#include "engine_bytes.h"
#include "fuel_table.h"

namespace ecm::ecmlog {

namespace {

// The charts a drive opens with: title and derived channels.
struct DefaultChart {
    const char* title;
    std::vector<int> channels;
};
// Lists channels and not columns, because a channel's column depends on whether the log has the
// raw and flag columns; derivedColumn works it out for each log.
const std::vector<DefaultChart>& defaultCharts() {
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
    // The format always puts a point before the decimals, so stripping zeros stops there at the
    // latest: 100 goes from "100.000" over "100." to "100", and 12.5 becomes "12.5".
    std::string_view digits = text;
    while (digits.back() == '0') digits.remove_suffix(1);
    if (digits.back() == '.') digits.remove_suffix(1);
    // A small negative value rounds to "-0.000" and would be left as "-0"; -0.0004 is written as
    // 0.
    if (digits == "-0") digits = "0";
    out += digits;
}

// One column as JSON: {"v":[...]} value by value, or {"r":[value,count,...]}
// in runs where that is shorter (most raw bytes and all bits change seldom).
using Cell = std::optional<double>;
void appendColumn(std::string& out, const std::vector<Cell>& values) {
    const auto number = [&out](const Cell& v) {
        if (v)
            appendChartNumber(out, *v);
        else
            out += "null";
    };
    // Counts the stretches of equal neighbours first, so the shorter form is known before anything
    // is written. Two cells without a value count as equal.
    std::size_t runs = 0;
    for (std::size_t i = 0; i < values.size(); ++i)
        if (i == 0 || values[i] != values[i - 1]) ++runs;
    // A run takes two entries, so runs must be clearly fewer than values to pay: 1000 values in
    // 300 runs are written as runs (900 is below 1000), in 400 runs one by one. An empty column
    // falls to the other branch and gives "v":[].
    if (runs * 3 < values.size()) {
        out += "\"r\":[";
        for (std::size_t i = 0; i < values.size();) {
            // Finds the end of the run that starts at i, so 5, 5, 5, none is written as
            // 5,3,null,1.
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

// Fields lie in the order raw, bits, derived, so each test needs only the upper end of its group.
// Without the raw and flag columns every field counts as derived.
const char* columnKind(const DriveLog& log, std::size_t field) {
    if (!log.hasRawAndFlagColumns) return "derived";
    if (field < kFirstBitField) return "raw";
    if (field < kFirstBitField + kFlagBits) return "bit";
    return "derived";
}

std::vector<Cell> columnValues(const DriveLog& log, std::size_t field) {
    std::vector<Cell> values(log.rows.size());
    // Held as a std::string so that the comparisons below compare the text; on the bare pointers
    // they would compare addresses.
    const std::string kind = columnKind(log, field);
    for (std::size_t i = 0; i < log.rows.size(); ++i) {
        const auto& row = log.rows[i];
        if (kind == "raw") {
            values[i] = row.raw[field - kFirstRawField];
        } else if (kind == "bit") {
            const auto* own = ownBits(log, i);  // on its own packet's row
            // A row without bits of its own leaves the cell empty, and it becomes null in the
            // JSON, not 0.
            if (own) values[i] = bitOf(*own, static_cast<int>(field - kFirstBitField)) ? 1 : 0;
        } else {
            // Both the field and the start of the derived values move with the log's layout, so
            // their difference is the index in the row either way.
            values[i] = row.derived[field - log.derivedField(kFirstDerived)];
        }
    }
    return values;
}

}  // namespace

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    // Unsigned on purpose: where char is signed, bytes from 0x80 up would be negative and be
    // caught by the test for control characters.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == '<' || c == '>' || c == '&') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

namespace {

// The column index (field - 1, as the page counts them) of raw byte `byte`, or
// -1 in a log without the raw columns.
long rawColumn(const DriveLog& log, int byte) {
    if (!log.hasRawAndFlagColumns) return -1;
    // Bytes are counted from 1: byte 1 is field kFirstRawField, and its column is one less than
    // that.
    return static_cast<long>(kFirstRawField) + byte - 2;
}

long derivedColumn(const DriveLog& log, int channel) {
    return static_cast<long>(log.derivedField(channel)) - 1;
}

void appendEvents(std::string& out, const std::vector<DriveEvent>& events) {
    out += "\"events\":[";
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (i > 0) out += ',';
        out += '[';
        appendChartNumber(out, events[i].elapsed);
        out += ',';
        appendChartNumber(out, events[i].until);
        // An event is an array of start, end, kind and text, in that order, which the page must
        // read by position. The kind goes in without escaping, so its names must stay plain words.
        out += ",\"" + std::string(eventKindName(events[i].kind)) + "\"," +
               jsonString(events[i].text) + ']';
    }
    out += ']';
}

// The fuel table's rules and the columns they read, for the page's recount.
void appendFuelRules(std::string& out, const DriveLog& log) {
    // Puts a comma before each member, so the first one, "rpm", is written by hand below.
    const auto field = [&out](const char* name, double value) {
        out += std::string(",\"") + name + "\":";
        appendChartNumber(out, value);
    };
    out += "\"fuel\":{\"rpm\":" + std::to_string(derivedColumn(log, kEngineSpeed));
    field("air", static_cast<double>(derivedColumn(log, kAirFlow)));
    field("fine", static_cast<double>(derivedColumn(log, kFineCorrection)));
    field("coarse", static_cast<double>(derivedColumn(log, kCoarseCorrection)));
    field("coolant", static_cast<double>(derivedColumn(log, kCoolant)));
    // These two are -1 in a log without the raw columns, so a reader must test for that before
    // using them as an index.
    field("status", static_cast<double>(rawColumn(log, kStatusByte)));
    field("learnCell", static_cast<double>(rawColumn(log, kFuelCellByte)));
    field("closedLoopBit", kClosedLoopBit);
    field("warmFrom", kClosedLoopCoolantF);
    // The cell sizes and counts come from FuelTable itself, so a change there reaches the page's
    // recount without an edit here.
    field("rpmStep", FuelTable::kRpmStep);
    field("rpmCells", FuelTable::kRpmCells);
    field("airStep", FuelTable::kAirFlowStep);
    field("airCells", FuelTable::kAirFlowCells);
    field("few", FuelTable::kFewSamples);
    field("neutral", kNeutralCorrection);
    field("fullColourAt", kFullColourAway);
    out += '}';
}

}  // namespace

namespace {

// The time axis: the elapsed seconds, the rows that start a logging period,
// and the clock at the start (seconds of the day) where the preamble has one.
void appendTimes(std::string& out, const DriveLog& log) {
    out += "\"x\":[";
    for (std::size_t i = 0; i < log.rows.size(); ++i) {
        if (i > 0) out += ',';
        appendChartNumber(out, log.rows[i].elapsed);
    }
    out += "],\"breaks\":[";
    bool first = true;
    // Starts at the second row, since each row is compared with the one before; the first row's
    // own start is not listed. Blocks 1, 1, 2, 2, 3 give [2,4].
    for (std::size_t i = 1; i < log.rows.size(); ++i) {
        if (log.rows[i].block == log.rows[i - 1].block) continue;
        if (!first) out += ',';
        out += std::to_string(i);
        first = false;
    }
    out += "],\"clock\":";
    const std::optional<ClockStart> clock = clockStart(log);
    // The key is written even when there is no clock, with null as its value.
    out += clock ? std::to_string(clock->secondsOfDay) : std::string("null");
}

void appendColumns(std::string& out, const DriveLog& log) {
    out += "\"columns\":[";
    // Field 0 is left out, which is why a column's index is its field number less one.
    for (std::size_t f = 1; f < log.fieldCount(); ++f) {
        if (f > 1) out += ',';
        out += "{\"name\":";
        out += jsonString(log.names[f]);
        out += ",\"kind\":\"";
        out += columnKind(log, f);
        out += "\",";
        // The unit is optional and brings its own trailing comma, so the values that come after it
        // fit either way.
        if (const std::string unit = columnUnit(log.names[f]); !unit.empty()) {
            out += "\"unit\":";
            out += jsonString(unit);
            out += ',';
        }
        // The values of one column are copied out at a time and let go before the next, so no
        // second copy of the whole log builds up.
        appendColumn(out, columnValues(log, f));
        out += '}';
    }
    out += ']';
}

// The charts a drive opens with, and the scatter plot's and histogram's first columns.
void appendFirstCharts(std::string& out, const DriveLog& log) {
    out += "\"charts\":[";
    for (std::size_t c = 0; c < defaultCharts().size(); ++c) {
        if (c > 0) out += ',';
        out += "{\"title\":" + jsonString(defaultCharts()[c].title) + ",\"columns\":[";
        for (std::size_t k = 0; k < defaultCharts()[c].channels.size(); ++k) {
            if (k > 0) out += ',';
            // Written as a column index of this log, so the same chart list serves logs with and
            // without raw columns.
            out += std::to_string(derivedColumn(log, defaultCharts()[c].channels[k]));
        }
        out += "]}";
    }
    out += "],\"scatter\":[" + std::to_string(derivedColumn(log, kAirFlow)) + "," +
           std::to_string(derivedColumn(log, kEngineSpeed)) + "," +
           std::to_string(derivedColumn(log, kCoarseCorrection)) +
           "],\"histogram\":" + std::to_string(derivedColumn(log, kEngineSpeed));
}

}  // namespace

std::string reportData(const DriveLog& log, const std::vector<DriveEvent>& events) {
    std::string out = "{";
    appendTimes(out, log);
    out += ',';
    appendColumns(out, log);
    out += ',';
    appendFirstCharts(out, log);
    out += ',';
    appendEvents(out, events);
    out += ',';
    appendFuelRules(out, log);
    return out + "}";
}

}  // namespace ecm::ecmlog
