#include "log/kept_drive.h"

#include <algorithm>
#include <cctype>

namespace ecm {

namespace {

constexpr std::string_view kDateField = "Date:";
constexpr std::string_view kTimeField = " Time:";

// The next line of `text` from `at`, without its line end; `at` moves past it.
// False when no line end follows (the line is not whole).
bool nextLine(std::string_view text, std::size_t& at, std::string_view& line) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) return false;
    line = text.substr(at, end - at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    at = end + 1;
    return true;
}

bool isDigit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// "YYYY-MM-DD-HHMM" from a preamble "Date:YYYY-MM-DD Time:HH:MM:SS"; empty
// when the first line is no such preamble.
std::string driveStamp(std::string_view start) {
    std::string_view line = start.substr(0, start.find('\n'));
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!line.starts_with(kDateField)) return {};
    const std::size_t timeAt = line.find(kTimeField);
    if (timeAt == std::string_view::npos) return {};
    const std::string_view date = line.substr(kDateField.size(), timeAt - kDateField.size());
    const std::string_view time = line.substr(timeAt + kTimeField.size());
    // Only digits and dashes go into a file name, and a date has its eight digits.
    const bool dateFits = date.size() == 10 && std::all_of(date.begin(), date.end(), [](char c) {
                              return isDigit(c) || c == '-';
                          });
    std::string minutes;
    for (char c : time) {
        if (isDigit(c) && minutes.size() < 4) minutes.push_back(c);
    }
    if (!dateFits || minutes.size() != 4) return {};
    return std::string(date) + "-" + minutes;
}

}  // namespace

bool holdsDrive(std::string_view start, bool whole) {
    if (start.empty()) return !whole;
    // A file that is no log at all is the user's: kept whatever it holds.
    if (!start.starts_with(kDateField.substr(0, std::min(start.size(), kDateField.size()))) ||
        (start.size() < kDateField.size() && whole)) {
        return true;
    }
    std::size_t at = 0;
    std::string_view line;
    // The preamble and the heading row: a file that ends within them holds no rows.
    for (int k = 0; k < 2; ++k) {
        if (!nextLine(start, at, line)) return !whole;
    }
    for (;;) {
        const bool lineWhole = nextLine(start, at, line);
        if (!lineWhole) line = start.substr(at);
        if (!line.empty()) return true;
        if (!lineWhole) return !whole;
    }
}

std::string keptDriveName(const std::string& logName, std::string_view start, int attempt) {
    // The extension is what follows the last dot of the file's own name.
    const std::size_t slash = logName.find_last_of("/\\");
    const std::size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
    std::size_t dot = logName.rfind('.');
    if (dot == std::string::npos || dot <= nameAt) dot = logName.size();
    const std::string stamp = driveStamp(start);
    std::string kept = logName.substr(0, dot) + "-" + (stamp.empty() ? "kept" : stamp);
    if (attempt > 0) kept += "-" + std::to_string(attempt + 1);
    return kept + logName.substr(dot);
}

}  // namespace ecm
