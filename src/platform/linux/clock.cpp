#include "platform/linux/clock.h"

#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/failure.h"

namespace ecm::posix {
namespace {

timespec readClock(clockid_t id) {
    timespec ts{};
    // Only EINVAL (unknown clock) or EFAULT are possible, neither for these clocks;
    // a failure here means the machine is broken, so it is reported, not hidden.
    if (clock_gettime(id, &ts) != 0) {
        throw FatalError(std::string("clock_gettime: ") + std::strerror(errno));
    }
    return ts;
}

double toSeconds(const timespec& ts) {
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

std::tm localTimeOf(time_t seconds) {
    std::tm local{};
    if (localtime_r(&seconds, &local) == nullptr) {
        throw FatalError(std::string("localtime_r: ") + std::strerror(errno));
    }
    return local;
}

std::tm localNow() {
    return localTimeOf(readClock(CLOCK_REALTIME).tv_sec);
}

}  // namespace

double monotonicSeconds() {
    return toSeconds(readClock(CLOCK_MONOTONIC));
}

double secondsSinceMidnight(const std::tm& local, double fraction) {
    return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + fraction;
}

double timeOfDayAfter(double startOfDay, double elapsed) {
    return startOfDay + elapsed;
}

std::string dateTextOf(const std::tm& local) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday);
    return text;
}

std::string timeTextOf(const std::tm& local) {
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

PosixClock::PosixClock() {
    // Both readings are taken back to back so the offset between them is tiny.
    const timespec wall = readClock(CLOCK_REALTIME);
    monotonicStart_ = monotonicSeconds();
    startOfDay_ = secondsSinceMidnight(localTimeOf(wall.tv_sec), wall.tv_nsec * 1e-9);
}

double PosixClock::now() {
    return timeOfDayAfter(startOfDay_, monotonicSeconds() - monotonicStart_);
}

std::string PosixClock::dateText() {
    return dateTextOf(localNow());
}

std::string PosixClock::timeText() {
    return timeTextOf(localNow());
}

}  // namespace ecm::posix
