#include "report/report_data.h"

#include <cmath>
#include <cstdio>
#include <optional>

#include "analysis/fuel_table.h"
#include "analysis/learn_correction.h"
#include "read/engine_bytes.h"
#include "report/column_unit.h"
#include "report/packed_column.h"

namespace ecm::ecmlog {

namespace {

// Hundredths of a second as int32 steps: far more than any drive's time.
constexpr double kMostHundredths = 1e7;

using Cell = std::optional<double>;

// The charts a drive opens with: title and derived channels.
struct DefaultChart {
    const char* title;
    std::vector<int> channels;
};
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
    std::string_view digits = text;
    while (digits.back() == '0') digits.remove_suffix(1);
    if (digits.back() == '.') digits.remove_suffix(1);
    if (digits == "-0") digits = "0";
    out += digits;
}

const char* columnKind(const DriveLog& log, std::size_t field) {
    if (!log.hasRawAndFlagColumns) return "derived";
    if (field < kFirstBitField) return "raw";
    if (field < kFirstBitField + kFlagBits) return "bit";
    return "derived";
}

}  // namespace

std::string jsonString(std::string_view text) {
    std::string out = "\"";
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
        out += ",\"" + std::string(eventKindName(events[i].kind)) + "\"," +
               jsonString(events[i].text) + ']';
    }
    out += ']';
}

// The fuel table's rules and the columns they read, for the page's recount.
void appendFuelRules(std::string& out, const DriveLog& log) {
    const auto field = [&out](const char* name, double value) {
        out += std::string(",\"") + name + "\":";
        appendChartNumber(out, value);
    };
    out += "\"fuel\":{\"rpm\":" + std::to_string(derivedColumn(log, kEngineSpeed));
    field("air", static_cast<double>(derivedColumn(log, kAirFlow)));
    field("fine", static_cast<double>(derivedColumn(log, kFineCorrection)));
    field("coarse", static_cast<double>(derivedColumn(log, kCoarseCorrection)));
    field("coolant", static_cast<double>(derivedColumn(log, kCoolant)));
    field("status", static_cast<double>(rawColumn(log, kStatusByte)));
    field("learnCell", static_cast<double>(rawColumn(log, kFuelCellByte)));
    field("closedLoopBit", kClosedLoopBit);
    field("warmFrom", kClosedLoopCoolantF);
    field("rpmStep", FuelTable::kRpmStep);
    field("rpmCells", FuelTable::kRpmCells);
    field("airStep", FuelTable::kAirFlowStep);
    field("airCells", FuelTable::kAirFlowCells);
    field("few", FuelTable::kFewSamples);
    field("neutral", kNeutralCorrection);
    field("fullColourAt", kFullColourAway);
    field("neutralPercent", kNeutralPercent);
    out += '}';
}

}  // namespace

namespace {

// The clock at the start (seconds of the day) where the preamble has one.
std::string clockField(const DriveLog& log) {
    const std::optional<ClockStart> clock = clockStart(log);
    return "\"clock\":" + (clock ? std::to_string(clock->secondsOfDay) : std::string("null"));
}

std::string columnHead(const DriveLog& log, std::size_t f) {
    std::string out = "{\"name\":";
    out += jsonString(log.names[f]);
    out += ",\"kind\":\"";
    out += columnKind(log, f);
    out += "\",";
    if (const std::string unit = columnUnit(log.names[f]); !unit.empty()) {
        out += "\"unit\":";
        out += jsonString(unit);
        out += ',';
    }
    return out;
}

// The charts a drive opens with, and the scatter plot's and histogram's first columns.
void appendFirstCharts(std::string& out, const DriveLog& log) {
    out += "\"charts\":[";
    for (std::size_t c = 0; c < defaultCharts().size(); ++c) {
        if (c > 0) out += ',';
        out += "{\"title\":" + jsonString(defaultCharts()[c].title) + ",\"columns\":[";
        for (std::size_t k = 0; k < defaultCharts()[c].channels.size(); ++k) {
            if (k > 0) out += ',';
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

void ReportData::add(const DriveLog& head, const DriveLog::Row& row, const DriveLog::Row* next) {
    if (rows_ == 0) {
        times_ = std::make_unique<SpilledColumn>(SpilledColumn::Width::Number);
        for (std::size_t f = 1; f < head.fieldCount(); ++f) {
            const std::string_view kind = columnKind(head, f);
            columns_.push_back(
                std::make_unique<SpilledColumn>(kind == "raw"   ? SpilledColumn::Width::Byte
                                                : kind == "bit" ? SpilledColumn::Width::Bit
                                                                : SpilledColumn::Width::Number));
        }
    } else if (row.block != lastBlock_) {
        breaks_.push_back(rows_);
    }
    lastBlock_ = row.block;
    ++rows_;
    times_->append(row.elapsed);
    timesInHundredths_ = timesInHundredths_ && std::fabs(row.elapsed) < kMostHundredths &&
                         std::round(row.elapsed * 100) / 100 == row.elapsed;
    if (head.hasRawAndFlagColumns)
        functions_.add(row.raw.data(), row.raw.size(), row.derived.data(), row.derived.size());
    const auto* own = ownBits(head, row, next);  // the bits, on their own packet's row
    for (std::size_t f = 1; f < head.fieldCount(); ++f) {
        SpilledColumn& column = *columns_[f - 1];
        const std::string_view kind = columnKind(head, f);
        if (kind == "raw") {
            column.append(row.raw[f - kFirstRawField]);
        } else if (kind == "bit") {
            column.append(own ? Cell(bitOf(*own, static_cast<int>(f - kFirstBitField)) ? 1 : 0)
                              : Cell());
        } else {
            column.append(row.derived[f - head.derivedField(kFirstDerived)]);
        }
    }
}

Status ReportData::writeColumn(const DriveLog& head, std::size_t field, TextOutput& out) {
    if (columns_.empty()) {  // no rows
        SpilledColumn none(SpilledColumn::Width::Number);
        return writeNumberColumn(out, none);
    }
    SpilledColumn& column = *columns_[field - 1];
    const std::string_view kind = columnKind(head, field);
    if (kind == "raw") return writeByteColumn(out, column);
    if (kind == "bit") return writeBitColumn(out, column);
    const std::size_t value = field - head.derivedField(kFirstDerived);
    if (const auto function = functions_.functionOf(value)) {
        out.write(byteFunctionFields(*function,
                                     static_cast<long>(kFirstRawField + function->rawByte) - 1));
        return {};
    }
    return writeNumberColumn(out, column);
}

Status ReportData::write(const DriveLog& head, const std::vector<DriveEvent>& events,
                         TextOutput& out) {
    // The rows, when and where from, their time axis, the rows that start a logging period, the
    // clock.
    out.write("{\"rows\":" + std::to_string(rows_) +
              ",\"date\":" + jsonString(head.dateText + " " + head.timeText) +
              ",\"file\":" + jsonString(head.fileName) + ",\"x\":{");
    SpilledColumn none(SpilledColumn::Width::Number);
    if (Status written = writeTimeColumn(out, times_ ? *times_ : none, timesInHundredths_);
        !written)
        return written;
    std::string text = "},\"breaks\":[";
    for (std::size_t b = 0; b < breaks_.size(); ++b) {
        if (b > 0) text += ',';
        text += std::to_string(breaks_[b]);
    }
    text += "]," + clockField(head) + ",\"columns\":[";
    out.write(text);
    // Every column.
    for (std::size_t f = 1; f < head.fieldCount(); ++f) {
        out.write((f > 1 ? "," : "") + columnHead(head, f));
        if (Status written = writeColumn(head, f, out); !written) return written;
        out.write("}");
    }
    text = "],";
    appendFirstCharts(text, head);
    text += ',';
    appendEvents(text, events);
    text += ',';
    appendFuelRules(text, head);
    out.write(text + "}");
    return {};
}

Result<std::string> reportData(const DriveLog& log, const std::vector<DriveEvent>& events) {
    ReportData data;
    for (std::size_t i = 0; i < log.rows.size(); ++i)
        data.add(log, log.rows[i], i + 1 < log.rows.size() ? &log.rows[i + 1] : nullptr);
    StringOutput out;
    if (Status written = data.write(log, events, out); !written) return written.failure();
    return std::move(out.text);
}

}  // namespace ecm::ecmlog
