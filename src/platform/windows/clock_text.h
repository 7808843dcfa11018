// The pure half of the Windows clock: a local time as the system gives it
// (SYSTEMTIME's fields) turned into seconds since midnight and into the texts
// of the log preamble, the same "YYYY-MM-DD" and "HH:MM:SS" as on Linux.
#pragma once

#include <string>

namespace ecm::windows {

struct LocalTime {
    int year = 0;
    int month = 1;  // 1-12
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int milliseconds = 0;
};

double secondsSinceMidnight(const LocalTime& local);
// The reading `elapsed` seconds after a start at `startOfDay`: it goes on past
// 86400 when a drive passes midnight instead of starting again at 0.
double timeOfDayAfter(double startOfDay, double elapsed);
std::string dateTextOf(const LocalTime& local);
std::string timeTextOf(const LocalTime& local);

}  // namespace ecm::windows
