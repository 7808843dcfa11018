/*
 * Checks the shape of the clock's texts, then cuts the name out of them, adding to it on later
 * attempts.
 */
#include "app/drive_file_name.h"

#include <algorithm>

namespace ecm {

namespace {

// Indexes without a bounds check, so callers test the size first.
bool digitsAt(const std::string& text, std::initializer_list<std::size_t> places) {
    return std::all_of(places.begin(), places.end(),
                       [&text](std::size_t at) { return text[at] >= '0' && text[at] <= '9'; });
}

bool isDateText(const std::string& date) {
    return date.size() == 10 && date[4] == '-' && date[7] == '-' &&
           digitsAt(date, {0, 1, 2, 3, 5, 6, 8, 9});
}

// Shape only, not range: 99:99:99 passes.
bool isTimeText(const std::string& time) {
    return time.size() == 8 && time[2] == ':' && time[5] == ':' &&
           digitsAt(time, {0, 1, 3, 4, 6, 7});
}

}  // namespace

std::string driveFileName(const std::string& date, const std::string& time, int attempt) {
    // The empty name is what ends the loop in freeDriveFile, which has no limit of its own.
    if (!isDateText(date) || !isTimeText(time) || attempt < 0 || attempt >= kDriveNameAttempts)
        return {};
    std::string name = date + "-" + time.substr(0, 2) + time.substr(3, 2);
    if (attempt >= 1) name += time.substr(6, 2);
    // The seconds stay in front of the count; the last attempt, 99, ends in _99.
    if (attempt >= 2) name += "_" + std::to_string(attempt);
    return name + ".csv";
}

}  // namespace ecm
