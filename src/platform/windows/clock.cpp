#include "platform/windows/clock.h"

#include <windows.h>

#include "platform/windows/clock_text.h"

namespace ecm::windows {
namespace {

// The counter's rate is fixed at boot. Both calls succeed on every Windows
// since XP; a zero rate would only come from a broken system, so the reading
// then stands still rather than dividing by zero.
double counterRate() {
    static const double rate = [] {
        LARGE_INTEGER frequency{};
        return QueryPerformanceFrequency(&frequency) && frequency.QuadPart > 0
                   ? static_cast<double>(frequency.QuadPart)
                   : 0.0;
    }();
    return rate;
}

LocalTime localNow() {
    SYSTEMTIME st{};
    GetLocalTime(&st);  // cannot fail
    return LocalTime{st.wYear,   st.wMonth,  st.wDay,         st.wHour,
                     st.wMinute, st.wSecond, st.wMilliseconds};
}

}  // namespace

double monotonicSeconds() {
    LARGE_INTEGER count{};
    const double rate = counterRate();
    if (rate == 0.0 || !QueryPerformanceCounter(&count)) return 0.0;
    return static_cast<double>(count.QuadPart) / rate;
}

WinClock::WinClock() {
    // Both readings back to back, so the offset between them is tiny.
    const LocalTime local = localNow();
    monotonicStart_ = monotonicSeconds();
    startOfDay_ = secondsSinceMidnight(local);
}

double WinClock::now() {
    return timeOfDayAfter(startOfDay_, monotonicSeconds() - monotonicStart_);
}

std::string WinClock::dateText() {
    return dateTextOf(localNow());
}

std::string WinClock::timeText() {
    return timeTextOf(localNow());
}

}  // namespace ecm::windows
