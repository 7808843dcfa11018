/*
 * Plain arithmetic and fixed-width formatting on values passed in, with no system call.
 */
#include "platform/windows/clock_text.h"

#include <cstdio>

namespace ecm::windows {

// 01:02:03.500 gives 3600 + 120 + 3 + 0.5 = 3723.5.
double secondsSinceMidnight(const LocalTime& local) {
    return local.hour * 3600.0 + local.minute * 60.0 + local.second + local.milliseconds / 1000.0;
}

double timeOfDayAfter(double startOfDay, double elapsed) {
    return startOfDay + elapsed;
}

std::string dateTextOf(const LocalTime& local) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", local.year, local.month, local.day);
    return text;
}

std::string timeTextOf(const LocalTime& local) {
    char text[32];
    // Milliseconds are dropped, not rounded: 59.999 seconds still shows as 59.
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.hour, local.minute, local.second);
    return text;
}

}  // namespace ecm::windows
