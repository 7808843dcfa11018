#include "read/drive_log.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "read/log_reader.h"

namespace ecm::ecmlog {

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

Result<DriveLog> readDriveLog(std::string fileName, std::string text) {
    std::vector<DriveLog::Row> rows;
    LogReader reader(std::move(fileName), [&rows](const DriveLog&, const DriveLog::Row& row,
                                                  const DriveLog::Row*) { rows.push_back(row); });
    if (Status read = reader.feed(text); !read) return read.failure();
    if (Status read = reader.finish(); !read) return read.failure();
    DriveLog log = reader.head();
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
    return log;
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
