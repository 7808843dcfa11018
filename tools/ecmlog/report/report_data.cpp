/*
 * Gathers a drive's rows into columns and writes them, with events, charts and fuel rules, as the
 * JSON the report page reads. A ReportPiece collects rows with add() and finish();
 * ReportData::merge() appends the pieces in file order, and write() packs each column and puts the
 * parts together. A derived value that follows one raw byte is held back: its rows are not stored
 * while that is true, and release() rebuilds them from the raw column once it fails. Pieces can be
 * filled on several threads, so the finder, the spare pieces and the size hint are shared under a
 * mutex.
 */
#include "report/report_data.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "analysis/fuel_table.h"
#include "analysis/learn_correction.h"
#include "read/engine_bytes.h"
#include "report/column_unit.h"
#include "report/packed_column.h"
#include "report/spilled_text.h"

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
    // Trailing zeros go first, then a bare point: "12.500" gives "12.5" and "100.000" gives "100".
    // The point stops the loop, so the zeros of 100 itself survive. A tiny negative such as
    // -0.0001 comes down to "-0" and is written as 0.
    std::string_view digits = text;
    while (digits.back() == '0') digits.remove_suffix(1);
    if (digits.back() == '.') digits.remove_suffix(1);
    if (digits == "-0") digits = "0";
    out += digits;
}

// Tells a column's kind from its field number alone. A log without raw and flag columns has
// derived values right after the time, so the ranges below apply only to the full layout. Field 0,
// the time, must not be asked about.
const char* columnKind(const DriveLog& log, std::size_t field) {
    if (!log.hasRawAndFlagColumns) return "derived";
    if (field < kFirstBitField) return "raw";
    if (field < kFirstBitField + kFlagBits) return "bit";
    return "derived";
}

}  // namespace

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    // Unsigned, because bytes from 0x80 up would be negative in a signed char, pass the test below
    // 0x20 and be escaped; this way UTF-8 text goes through unchanged.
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
    // `byte` counts from 1 and the columns from 0, one less than the field: with the first raw
    // field at 1, byte 1 is column 0 and byte 12 is column 11.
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
        // The kind goes out without escaping, so its names must stay free of quotes and
        // backslashes; the event's own text is escaped.
        out += ",\"" + std::string(eventKindName(events[i].kind)) + "\"," +
               jsonString(events[i].text) + ']';
    }
    out += ']';
}

// The fuel table's rules and the columns they read, for the page's recount.
void appendFuelRules(std::string& out, const DriveLog& log) {
    // Each call puts a comma first, which is why the engine speed column is written apart as the
    // opening member. Numbers pass through appendChartNumber(), so a rule finer than a thousandth
    // would be rounded.
    const auto field = [&out](const char* name, double value) {
        out += std::string(",\"") + name + "\":";
        appendChartNumber(out, value);
    };
    out += "\"fuel\":{\"rpm\":" + std::to_string(derivedColumn(log, kEngineSpeed));
    field("air", static_cast<double>(derivedColumn(log, kAirFlow)));
    field("fine", static_cast<double>(derivedColumn(log, kFineCorrection)));
    field("coarse", static_cast<double>(derivedColumn(log, kCoarseCorrection)));
    field("coolant", static_cast<double>(derivedColumn(log, kCoolant)));
    // This and the learn cell's column are -1 in a log without the raw bytes.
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

// Leaves the object open and ends in a comma: write() adds the packed values and the closing
// brace. The unit is left out where the column has none.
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

namespace {

SpilledColumn::Width widthOf(const DriveLog& head, std::size_t field) {
    // As a string_view the comparisons below look at the text; with plain const char pointers they
    // would compare addresses.
    const std::string_view kind = columnKind(head, field);
    return kind == "raw"   ? SpilledColumn::Width::Byte
           : kind == "bit" ? SpilledColumn::Width::Bit
                           : SpilledColumn::Width::Number;
}

// Pieces kept for their memory: as many as are read at once, about.
constexpr std::size_t kMostSpentPieces = 8;

// A row's fields after the elapsed time are its raw bytes, its bits and its
// derived values, in that order, in either layout.
static_assert(kFirstRawField == 1);
static_assert(kDerivedValues <= 32);  // ReportPiece::negativeZeros_

}  // namespace

void ReportPiece::start(const DriveLog& head) {
    // The time takes place 0, so a piece's column index equals the field number, while ReportData
    // keeps the time apart and its columns_ start at field 1.
    columns_.emplace_back(SpilledColumn::Width::Number, expectedRows_);
    for (std::size_t f = 1; f < head.fieldCount(); ++f)
        columns_.emplace_back(widthOf(head, f), expectedRows_);
    if (head.hasRawAndFlagColumns) {
        raw_.reserve(expectedRows_ * kRawBytes);
        derived_.reserve(expectedRows_ * kDerivedValues);
    }
}

void ReportPiece::add(const DriveLog& head, const DriveLog::Row& row, const DriveLog::Row* next) {
    // Only a new piece has no columns; a reused one keeps those it had, along with their memory,
    // so pieces must stay with one drive's layout.
    if (columns_.empty()) start(head);
    // Breaks are counted from the piece's own first row. The first row never makes one here,
    // because only appendRows() knows the block before it.
    if (rows_ == 0)
        firstBlock_ = row.block;
    else if (row.block != lastBlock_)
        breaks_.push_back(rows_);
    lastBlock_ = row.block;
    ++rows_;
    columns_[0].appendNumber(row.elapsed);
    // The limit is compared with seconds: 1e7 s is 1e9 hundredths, so even a step between the two
    // extremes, 2e9, fits an int32. The rounding test asks whether the time comes back exactly:
    // 12.34 gives 1234 and 12.34 again, 12.345 does not. One failing row settles it for the whole
    // piece.
    timesInHundredths_ = timesInHundredths_ && std::fabs(row.elapsed) < kMostHundredths &&
                         std::round(row.elapsed * 100) / 100 == row.elapsed;
    std::size_t column = 1;
    if (head.hasRawAndFlagColumns) {
        raw_.insert(raw_.end(), row.raw.begin(), row.raw.end());
        derived_.insert(derived_.end(), row.derived.begin(), row.derived.end());
        for (const std::uint8_t byte : row.raw) columns_[column++].appendByte(byte);
        if (const auto* own = ownBits(head, row, next)) {  // the bits, on their own packet's row
            for (int bit = 0; bit < kFlagBits; ++bit)
                columns_[column++].appendByte(bitOf(*own, bit) ? 1 : 0);
        } else {
            // Rows without bits of their own still append an empty cell to each bit column, or the
            // columns would fall out of step with the rows.
            for (int bit = 0; bit < kFlagBits; ++bit) columns_[column++].append(Cell());
        }
    }
    for (const double value : row.derived) columns_[column++].appendNumber(value);
}

// Must follow the last add() and come before merge(), which relies on the functions and zero flags
// worked out here. The raw and derived copies served only this and are emptied, keeping their
// capacity.
void ReportPiece::finish(const DriveLog& head) {
    if (head.hasRawAndFlagColumns)
        functions_.addRows(raw_.data(), kRawBytes, derived_.data(), kDerivedValues, rows_);
    for (std::size_t at = 0; at < derived_.size(); ++at) {
        // -0.0 == 0 is true, so only the sign bit tells them apart. The values lie row after row,
        // so the remainder gives the value's number, and with it the bit to set.
        if (derived_[at] == 0 && std::signbit(derived_[at]))
            negativeZeros_ |= std::uint32_t{1} << (at % kDerivedValues);
    }
    raw_.clear();
    derived_.clear();
}

// Empties the piece for reuse but keeps the column objects, so their memory serves the next rows
// and start() is not run again.
void ReportPiece::clear() {
    rows_ = 0;
    firstBlock_ = lastBlock_ = 0;
    breaks_.clear();
    timesInHundredths_ = true;
    for (SpilledColumn::Gathered& column : columns_) column.clear();
    raw_.clear();
    derived_.clear();
    functions_ = {};
    negativeZeros_ = 0;
}

ReportPiece ReportData::nextPiece() {
    const std::lock_guard lock(mutex_);
    ReportPiece piece;
    if (!spent_.empty()) {
        piece = std::move(spent_.back());
        spent_.pop_back();
    }
    // The largest piece merged so far sets how much a new piece reserves.
    piece.expectedRows_ = mostPieceRows_;
    // The finder starts from the bytes still in the running, so later pieces skip those already
    // ruled out. Taken under the lock, as a merge may be changing functions_ on another thread.
    piece.functions_ = functions_.forLaterRows();
    return piece;
}

void ReportData::merge(const DriveLog& head, ReportPiece& piece) {
    if (piece.rows_ > 0) {
        std::vector<ByteFunctionFinder::Lost> lost;
        {
            const std::lock_guard lock(mutex_);
            mostPieceRows_ = std::max(mostPieceRows_, piece.rows_);
            // The lost functions are collected as they were before this piece, since after the
            // merge the finder can no longer give them and the earlier rows have to be rebuilt
            // from them.
            if (head.hasRawAndFlagColumns) functions_.merge(piece.functions_, &lost);
        }
        // Runs outside the lock so that other threads can go on taking pieces. That holds only
        // while merges come one at a time, in file order.
        appendRows(head, piece, lost);
    }
    const std::lock_guard lock(mutex_);
    piece.clear();
    if (spent_.size() < kMostSpentPieces) spent_.push_back(std::move(piece));
}

// What only merge() reads: the columns, the breaks and the time axis's unit.
void ReportData::appendRows(const DriveLog& head, const ReportPiece& piece,
                            const std::vector<ByteFunctionFinder::Lost>& lost) {
    if (rows_ == 0) {
        times_ = std::make_unique<SpilledColumn>(SpilledColumn::Width::Number);
        for (std::size_t f = 1; f < head.fieldCount(); ++f)
            columns_.push_back(std::make_unique<SpilledColumn>(widthOf(head, f)));
        // With raw columns, all derived values start out held and are not stored; without them
        // there is no byte to follow, so they are stored from the first row.
        held_.assign(kDerivedValues, head.hasRawAndFlagColumns);
    } else if (piece.firstBlock_ != lastBlock_) {
        // A new block that begins exactly at the edge between two pieces is found here, as neither
        // piece sees both rows.
        breaks_.push_back(rows_);
    }
    // The derived values that can no longer be held, their rows so far written first.
    for (std::size_t v = 0; v < held_.size(); ++v) {
        if (!held_[v]) continue;
        const auto before =
            std::find_if(lost.begin(), lost.end(),
                         [v](const ByteFunctionFinder::Lost& l) { return l.value == v; });
        // Runs before the piece's rows are added, so rows_ and the raw columns still cover only
        // the earlier rows. A released column is thus filled up to the same length, and the loop
        // at the end appends the piece to it.
        std::optional<ByteFunctionFinder::Function> function = functions_.functionOf(v);
        if (!function || (piece.negativeZeros_ >> v & 1U) != 0)
            release(head, v, before != lost.end() ? before->before : function);
    }
    // Turns the piece's row numbers into the drive's, so it must come before rows_ grows: with 500
    // rows so far, a break at 20 becomes 520.
    for (const std::size_t row : piece.breaks_) breaks_.push_back(rows_ + row);
    lastBlock_ = piece.lastBlock_;
    rows_ += piece.rows_;
    timesInHundredths_ = timesInHundredths_ && piece.timesInHundredths_;
    times_->append(piece.columns_[0]);
    const std::size_t firstDerived = head.derivedField(kFirstDerived) - 1;
    for (std::size_t c = 0; c < columns_.size(); ++c) {
        // Raw bytes, bits and released values are stored; a held value's rows are left out.
        if (c < firstDerived || !held_[c - firstDerived])
            columns_[c]->append(piece.columns_[c + 1]);
    }
}

// Derived value `value`'s rows so far, from the raw byte it followed in them.
void ReportData::release(const DriveLog& head, std::size_t value,
                         const std::optional<ByteFunctionFinder::Function>& before) {
    held_[value] = false;
    // Lost within the first rows, a value has nothing to rebuild.
    if (rows_ == 0 || !before) return;
    SpilledColumn& column = *columns_[head.derivedField(kFirstDerived) - 1 + value];
    SpilledColumn& raw = *columns_[kFirstRawField - 1 + before->rawByte];
    // Looks each earlier raw byte up in the table of 256. The raw byte columns have a value in
    // every row, so the cell can be read without a test.
    const Status read = raw.forEach(
        [&](const Cell& byte) { column.append(before->valueOf[static_cast<std::size_t>(*byte)]); });
    // Keeps the first failure, as merge() returns none; write() reports it before writing
    // anything.
    if (!read && released_) released_ = read;
}

void ReportData::addRows(const DriveLog& log) {
    ReportPiece piece;
    // The last row has no successor and passes null.
    for (std::size_t i = 0; i < log.rows.size(); ++i)
        piece.add(log, log.rows[i], i + 1 < log.rows.size() ? &log.rows[i + 1] : nullptr);
    piece.finish(log);
    merge(log, piece);
}

Status ReportData::writeColumn(const DriveLog& head, std::size_t field, TextOutput& out) {
    // Without rows no columns were ever made, so the field still gets a valid, empty set of
    // values.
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
        // The finder counts raw bytes from 0, so byte 0 is column 0 here, unlike in rawColumn().
        out.write(byteFunctionFields(*function,
                                     static_cast<long>(kFirstRawField + function->rawByte) - 1));
        return {};
    }
    return writeNumberColumn(out, column);
}

namespace {

// A column's packed text where it belongs, or the failure that packing it met.
Status copyPacked(const Status& packing, SpilledText& packed, TextOutput& out) {
    // The packing failure comes first, so a half-packed column is never copied.
    if (!packing) return packing;
    return packed.copyTo(out);
}

}  // namespace

// Each column packed apart by a task of `run`'s, the time axis first, to be written in order. A
// column's temporary file goes once it is packed, on the same thread: letting go of a long drive's
// files takes the system a while too.
void ReportData::packColumns(const DriveLog& head, const RunTasks& run,
                             std::vector<SpilledText>& packed, std::vector<Status>& packing) {
    SpilledColumn none(SpilledColumn::Width::Number);
    std::vector<std::function<void()>> tasks;
    tasks.emplace_back([&] {
        packing[0] = writeTimeColumn(packed[0], times_ ? *times_ : none, timesInHundredths_);
        times_.reset();
    });
    for (std::size_t f = 1; f < head.fieldCount(); ++f) {
        // Each task fills its own slots of `packed` and `packing` and reads only its own column
        // and the finished functions, so they may run in parallel. They hold references to locals,
        // so `run` must return only when all are done.
        tasks.emplace_back([&, f] {
            packing[f] = writeColumn(head, f, packed[f]);
            // Packing uses the columns up, so a ReportData can be written once.
            if (!columns_.empty()) columns_[f - 1].reset();
        });
    }
    if (run) {
        run(tasks);
    } else {
        for (const auto& task : tasks) task();
    }
}

Status ReportData::write(const DriveLog& head, const std::vector<DriveEvent>& events,
                         TextOutput& out, const RunTasks& run) {
    if (!released_) return released_;
    const std::size_t fields = head.fieldCount();
    std::vector<SpilledText> packed(fields);
    std::vector<Status> packing(fields);
    packColumns(head, run, packed, packing);
    // The rows, when and where from, their time axis, the rows that start a logging period, the
    // clock.
    out.write("{\"rows\":" + std::to_string(rows_) +
              ",\"date\":" + jsonString(head.dateText + " " + head.timeText) +
              ",\"file\":" + jsonString(head.fileName) + ",\"x\":{");
    // Copying goes in field order whatever order the tasks ended in. A failure here or at a later
    // column leaves `out` with the text written so far, so the caller must discard it.
    if (Status written = copyPacked(packing[0], packed[0], out); !written) return written;
    std::string text = "},\"breaks\":[";
    for (std::size_t b = 0; b < breaks_.size(); ++b) {
        if (b > 0) text += ',';
        text += std::to_string(breaks_[b]);
    }
    text += "]," + clockField(head) + ",\"columns\":[";
    out.write(text);
    // Every column.
    for (std::size_t f = 1; f < fields; ++f) {
        // The comma goes before every column but the first, whose field number is 1.
        out.write((f > 1 ? "," : "") + columnHead(head, f));
        if (Status written = copyPacked(packing[f], packed[f], out); !written) return written;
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
    // The whole log goes in as one piece and the tasks run one after another on this thread, as no
    // runner is given.
    ReportData data;
    data.addRows(log);
    StringOutput out;
    if (Status written = data.write(log, events, out); !written) return written.failure();
    return std::move(out.text);
}

}  // namespace ecm::ecmlog
