#include "read/drive_log.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace ecm::ecmlog {

namespace {

std::string quoted(std::string_view text) {
    constexpr std::size_t kShown = 40;
    std::string shown(text.substr(0, kShown));
    if (text.size() > kShown) shown += "...";
    return "\"" + shown + "\"";
}

// Digits only, as ecmlink writes raw bytes and flag bits: read as they
// stand, the common case; anything else ("1.0", "1e0") by readNumber.
bool readSmallWhole(std::string_view field, double& value) {
    const std::string_view digits = trimBlanks(field);
    if (digits.empty() || digits.size() > 3) return false;
    int whole = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return false;
        whole = whole * 10 + (c - '0');
    }
    value = whole;
    return true;
}

bool readNumber(std::string_view field, double& value) {
    const std::string_view digits = trimBlanks(field);
    if (digits.empty()) return false;
    const char* end = digits.data() + digits.size();
    const auto [stop, code] = std::from_chars(digits.data(), end, value);
    return code == std::errc() && stop == end && std::isfinite(value);
}

// Field positions that are not the raw, bit or derived columns' generic names.
std::string positionalName(std::size_t field, bool full) {
    if (field == 0) return std::string(kElapsedHeading);
    if (full && field < kFirstBitField) return "Byte " + std::to_string(field - kFirstRawField + 1);
    if (full && field < kFirstBitField + kFlagBits) {
        const std::size_t bit = field - kFirstBitField;
        return "Flag " + std::to_string(bit / 8 + 1) + " bit " + std::to_string(bit % 8 + 1);
    }
    return "Channel " +
           std::to_string(kFirstDerived + field - (full ? kFirstBitField + kFlagBits : 1));
}

// Names by position where the heading lines up with the rows. A heading with
// more fields has a comma inside some raw or bit name, and nothing tells which:
// the first and the derived headings (the program's own, never with a comma)
// still fit from either end, the names between are given by position.
std::vector<std::string> columnNames(const std::vector<std::string_view>& heading, bool full,
                                     std::vector<std::string>& warnings) {
    const std::size_t count = logRowFields({full});
    std::vector<std::string> names(count);
    if (heading.size() == count) {
        for (std::size_t f = 0; f < count; ++f) names[f] = std::string(heading[f]);
        return names;
    }
    names[0] = std::string(heading[0]);
    for (std::size_t f = 1; f < count - kDerivedValues; ++f) names[f] = positionalName(f, full);
    const std::size_t shift = heading.size() - count;
    for (std::size_t f = count - kDerivedValues; f < count; ++f)
        names[f] = std::string(heading[f + shift]);
    warnings.push_back(
        "line 2: the heading has " + std::to_string(heading.size()) +
        " fields where the rows have " + std::to_string(count) +
        " (a name in the definition file holds a comma); the raw and flag columns are named "
        "by position (\"Byte 12\", \"Flag 3 bit 1\")");
    return names;
}

class RowReader {
  public:
    // `fields` is the caller's, kept from row to row so that it is allocated once.
    RowReader(bool full, std::vector<std::string_view>& fields) : full_(full), fields_(fields) {}

    bool read(std::string_view text, int line, const std::vector<std::string>& names,
              DriveLog::Row& row, LogError& error) {
        error_ = &error;
        splitFields(text, fields_);
        const std::size_t count = logRowFields({full_});
        if (fields_.size() != count) {
            return fail(line, "a row of " + std::to_string(fields_.size()) +
                                  " fields where the log's rows have " + std::to_string(count));
        }
        row.line = line;
        row.text = text;
        if (!number(0, line, names, row.elapsed)) return false;
        if (full_ && !(rawBytes(line, names, row) && flagBits(line, names, row))) return false;
        const std::size_t firstDerived = count - kDerivedValues;
        for (std::size_t d = 0; d < kDerivedValues; ++d) {
            if (!number(firstDerived + d, line, names, row.derived[d])) return false;
        }
        return true;
    }

  private:
    bool rawBytes(int line, const std::vector<std::string>& names, DriveLog::Row& row) {
        for (int b = 0; b < kRawBytes; ++b) {
            double value = 0;
            const std::size_t f = kFirstRawField + static_cast<std::size_t>(b);
            if (!number(f, line, names, value)) return false;
            if (value < 0 || value > 255 || value != std::floor(value)) {
                return fail(line, fieldTag(f, names) + quoted(fields_[f]) +
                                      " is not a byte (a whole number 0 to 255)");
            }
            row.raw[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(value);
        }
        return true;
    }

    bool flagBits(int line, const std::vector<std::string>& names, DriveLog::Row& row) {
        row.loggedBits.fill(0);
        for (int k = 0; k < kFlagBits; ++k) {
            double value = 0;
            const std::size_t f = kFirstBitField + static_cast<std::size_t>(k);
            if (!number(f, line, names, value)) return false;
            if (value != 0 && value != 1)
                return fail(
                    line, fieldTag(f, names) + quoted(fields_[f]) + " is not a flag bit (0 or 1)");
            if (value == 1)
                row.loggedBits[static_cast<std::size_t>(k / 8)] |=
                    static_cast<std::uint8_t>(1u << (k % 8));
        }
        return true;
    }

    static std::string fieldTag(std::size_t f, const std::vector<std::string>& names) {
        return "field " + std::to_string(f + 1) + " (" + names[f] + "): ";
    }

    bool number(std::size_t f, int line, const std::vector<std::string>& names, double& value) {
        if (readSmallWhole(fields_[f], value) || readNumber(fields_[f], value)) return true;
        return fail(line, fieldTag(f, names) + quoted(fields_[f]) + " is not a number");
    }

    bool fail(int line, std::string message) {
        *error_ = {line, std::move(message)};
        return false;
    }

    bool full_;
    LogError* error_ = nullptr;
    std::vector<std::string_view>& fields_;
};

bool notADataLog(LogError& error, int line, const std::string& why) {
    error = {line, "not a data log written by ecmlink: " + why};
    return false;
}

}  // namespace

// A plain loop: a row's fields are a few bytes each, shorter than a search
// call takes to start.
void splitFields(std::string_view line, std::vector<std::string_view>& fields) {
    fields.clear();
    std::size_t start = 0;
    for (std::size_t at = 0; at < line.size(); ++at) {
        if (line[at] != ',') continue;
        fields.push_back(line.substr(start, at - start));
        start = at + 1;
    }
    fields.push_back(line.substr(start));
}

std::vector<std::string_view> splitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    splitFields(line, fields);
    return fields;
}

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

namespace {

// No row of a data log comes near this; a longer line is no log's, and
// reading on would hold it whole.
constexpr std::size_t kLongestLine = 1 << 20;

// The preamble's date and time.
bool readPreamble(std::string_view preamble, DriveLog& log, LogError& error) {
    if (!preamble.starts_with("Date:")) {
        return notADataLog(error, 1, "the first line should begin with \"Date:\"");
    }
    const std::size_t timeAt = preamble.find(" Time:");
    if (timeAt == std::string_view::npos)
        return notADataLog(error, 1, "the first line has no \" Time:\"");
    log.dateText = std::string(preamble.substr(5, timeAt - 5));
    log.timeText = std::string(preamble.substr(timeAt + 6));
    return true;
}

bool noHeading(LogError& error) {
    return notADataLog(error, 2,
                       "the second line should be the heading row, beginning \"" +
                           std::string(kElapsedHeading) + "\"");
}

// The layout, from the fields of the first row (or of the heading when there
// is none), then the column names.
bool readLayout(std::string_view headingText, std::size_t firstRowFields, DriveLog& log,
                LogError& error) {
    const std::vector<std::string_view> heading = splitFields(headingText);
    const bool full = firstRowFields >= kFullRowFields;
    if (!full && firstRowFields != kShortRowFields) {
        return notADataLog(error, 2,
                           "the heading has " + std::to_string(heading.size()) +
                               " fields, neither " + std::to_string(kFullRowFields) + " nor " +
                               std::to_string(kShortRowFields));
    }
    log.hasRawAndFlagColumns = full;
    if (heading.size() < log.fieldCount()) {
        error = {2, "the heading has " + std::to_string(heading.size()) +
                        " fields where the rows have " + std::to_string(log.fieldCount())};
        return false;
    }
    log.names = columnNames(heading, full, log.warnings);
    return true;
}

}  // namespace

LogReader::LogReader(std::string fileName, RowHandler onRow) : onRow_(std::move(onRow)) {
    head_.fileName = std::move(fileName);
}

bool LogReader::feed(std::string_view bytes, LogError& error) {
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        if (end == std::string_view::npos) {
            if (carry_.size() + bytes.size() > kLongestLine) {
                return notADataLog(error, lineNumber_ + 1,
                                   "a line of more than " + std::to_string(kLongestLine) +
                                       " bytes, where a row has about a thousand");
            }
            carry_.append(bytes);
            return true;
        }
        std::string_view text = bytes.substr(0, end);
        bytes.remove_prefix(end + 1);
        if (!carry_.empty()) {
            carry_.append(text);
            text = carry_;
        }
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        const bool read = line(text, true, error);
        carry_.clear();
        if (!read) return false;
    }
    return true;
}

bool LogReader::finish(LogError& error) {
    if (!carry_.empty()) {
        std::string_view text = carry_;
        if (text.back() == '\r') text.remove_suffix(1);
        if (!line(text, false, error)) return false;
        carry_.clear();
    }
    if (lineNumber_ == 0) return readPreamble("", head_, error);
    if (lineNumber_ == 1) return noHeading(error);
    if (!layoutKnown_ && !layoutFromHeading(error)) return false;
    if (pending_ >= 0) onRow_(head_, slots_[static_cast<std::size_t>(pending_)], nullptr);
    pending_ = -1;
    return true;
}

bool LogReader::layoutFromHeading(LogError& error) {
    layoutKnown_ = true;
    return readLayout(headingText_, splitFields(headingText_).size(), head_, error);
}

// A row's field count must be one of the two layouts'; the first decides which.
bool LogReader::firstRowLine(std::string_view text, LogError& error) {
    layoutKnown_ = true;
    const std::size_t fields = splitFields(text).size();
    if (fields != kFullRowFields && fields != kShortRowFields) {
        error = {lineNumber_,
                 "a row of " + std::to_string(fields) + " fields; a data log's rows have " +
                     std::to_string(kFullRowFields) + " (or " + std::to_string(kShortRowFields) +
                     " without the raw and flag columns)"};
        return false;
    }
    return readLayout(headingText_, fields, head_, error);
}

bool LogReader::line(std::string_view text, bool ended, LogError& error) {
    ++lineNumber_;
    // 1. The preamble, and a heading line that is there and whole.
    if (lineNumber_ == 1) return readPreamble(text, head_, error);
    if (lineNumber_ == 2) {
        if (!text.starts_with(kElapsedHeading)) return noHeading(error);
        if (!ended) return notADataLog(error, 2, "the heading row is cut off");
        headingText_ = std::string(text);
        return true;
    }
    // 2. A last line the program never finished is left out, with a warning
    // (the first, as it is about the file as a whole).
    if (!ended) {
        head_.warnings.insert(
            head_.warnings.begin(),
            "line " + std::to_string(lineNumber_) +
                " is cut off (the log ends in the middle of a row); read up to line " +
                std::to_string(lineNumber_ - 1));
        return true;
    }
    // 3. The rows, block by block: an empty line ends a block.
    if (text.empty()) {
        inBlock_ = false;
        return true;
    }
    if (!layoutKnown_ && !firstRowLine(text, error)) return false;
    if (!inBlock_) ++head_.blocks;
    inBlock_ = true;
    const std::size_t slot = pending_ == 0 ? 1 : 0;
    rowTexts_[slot].assign(text);
    DriveLog::Row& row = slots_[slot];
    row = DriveLog::Row{};
    if (!RowReader(head_.hasRawAndFlagColumns, fields_)
             .read(rowTexts_[slot], lineNumber_, head_.names, row, error))
        return false;
    row.block = head_.blocks;
    ++rows_;
    if (pending_ >= 0) onRow_(head_, slots_[static_cast<std::size_t>(pending_)], &row);
    pending_ = static_cast<int>(slot);
    return true;
}

bool readDriveLog(std::string fileName, std::string text, DriveLog& log, LogError& error) {
    std::vector<DriveLog::Row> rows;
    LogReader reader(std::move(fileName), [&rows](const DriveLog&, const DriveLog::Row& row,
                                                  const DriveLog::Row*) { rows.push_back(row); });
    if (!(reader.feed(text, error) && reader.finish(error))) return false;
    log = reader.head();
    log.text = std::move(text);
    log.rows = std::move(rows);
    // Each row's text, from the reader's copy to its line in the text kept.
    const std::string_view kept = log.text;
    std::size_t at = 0;
    int line = 1;
    for (DriveLog::Row& row : log.rows) {
        for (; line < row.line; ++line) at = kept.find('\n', at) + 1;
        row.text = kept.substr(at, row.text.size());
    }
    return true;
}

const std::array<std::uint8_t, kFlagBytes>* ownBits(const DriveLog& log, std::size_t i) {
    if (!log.hasRawAndFlagColumns || i + 1 >= log.rows.size()) return nullptr;
    if (log.rows[i + 1].block != log.rows[i].block) return nullptr;
    return &log.rows[i + 1].loggedBits;
}

std::optional<ClockStart> clockStart(const DriveLog& log) {
    ClockStart start{};
    int hours = 0, minutes = 0, seconds = 0;
    char tail = 0;
    if (std::sscanf(log.dateText.c_str(), "%4d-%2d-%2d%c", &start.year, &start.month, &start.day,
                    &tail) != 3)
        return std::nullopt;
    if (std::sscanf(log.timeText.c_str(), "%2d:%2d:%2d%c", &hours, &minutes, &seconds, &tail) != 3)
        return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year(start.year),
                                           std::chrono::month(static_cast<unsigned>(start.month)),
                                           std::chrono::day(static_cast<unsigned>(start.day))};
    if (!date.ok() || hours > 23 || minutes > 59 || seconds > 59 || hours < 0 || minutes < 0 ||
        seconds < 0)
        return std::nullopt;
    start.secondsOfDay = hours * 3600 + minutes * 60 + seconds;
    return start;
}

namespace {

constexpr long long kHundredthsPerDay = 86400LL * 100;
// Day numbers (from 1970-01-01) of the first day of year 0000 and of 10000.
constexpr long long kFirstDay =
    std::chrono::sys_days{std::chrono::year(0) / 1 / 1}.time_since_epoch().count();
constexpr long long kEndDay =
    std::chrono::sys_days{std::chrono::year(10000) / 1 / 1}.time_since_epoch().count();
// More than those 10,000 years take, so a moment any further from any start
// falls outside them; below it the hundredths fit a long long with room to spare.
constexpr double kFarthestElapsed = 1e12;

struct Moment {
    long long day;        // from 1970-01-01
    long long hundredth;  // of that day
};

// The moment `elapsed` seconds after `start`, when it falls within the years
// 0000-9999. The elapsed time is bounded before it becomes a whole number, so
// no conversion or sum below can overflow whatever the log held.
std::optional<Moment> momentAfter(const ClockStart& start, double elapsed) {
    using namespace std::chrono;
    if (!(std::fabs(elapsed) <= kFarthestElapsed)) return std::nullopt;  // NaN fails too
    if (start.year < 0 || start.year > 9999) return std::nullopt;
    const year_month_day date{year(start.year) / month(static_cast<unsigned>(start.month)) /
                              day(static_cast<unsigned>(start.day))};
    if (!date.ok()) return std::nullopt;
    const long long hundredths =
        static_cast<long long>(start.secondsOfDay) * 100 + std::llround(elapsed * 100);
    // Whole days down, so that a moment before midnight is on the day before.
    const long long days = hundredths >= 0
                               ? hundredths / kHundredthsPerDay
                               : -((-hundredths + kHundredthsPerDay - 1) / kHundredthsPerDay);
    const long long dayNumber = sys_days{date}.time_since_epoch().count() + days;
    if (dayNumber < kFirstDay || dayNumber >= kEndDay) return std::nullopt;
    return Moment{dayNumber, hundredths - days * kHundredthsPerDay};
}

}  // namespace

bool hasClockTime(const ClockStart& start, double elapsed) {
    return momentAfter(start, elapsed).has_value();
}

std::string clockTimeText(const ClockStart& start, double elapsed) {
    using namespace std::chrono;
    const std::optional<Moment> moment = momentAfter(start, elapsed);
    if (!moment) return {};
    const year_month_day date{sys_days{days(moment->day)}};
    const long long inDay = moment->hundredth;
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02lld:%02lld:%02lld.%02lld",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), inDay / 360000, inDay / 6000 % 60,
                  inDay / 100 % 60, inDay % 100);
    return text;
}

}  // namespace ecm::ecmlog
