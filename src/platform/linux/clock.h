// The time-of-day clock: local time of day taken once at start, carried on by
// the monotonic clock, so readings never jump back (a clock set by NTP or the
// user does not move them) and run past 86400 when a drive passes midnight.
// dateText() gives "YYYY-MM-DD" and timeText() "HH:MM:SS", local time.
#pragma once

#include <ctime>
#include <functional>
#include <string>

#include "platform/seams.h"

namespace ecm::posix {

// Seconds of CLOCK_MONOTONIC: the time base of every interval measured here.
double monotonicSeconds();
// A monotonic seconds reading; timers take one so tests can drive them.
using SecondsSource = std::function<double()>;

// Seconds since local midnight of a broken-down local time plus a fraction.
double secondsSinceMidnight(const std::tm& local, double fraction);
// The clock reading `elapsed` seconds after a start at `startOfDay` seconds
// since midnight: it continues past 86400 instead of starting again at 0.
double timeOfDayAfter(double startOfDay, double elapsed);
// "YYYY-MM-DD" and "HH:MM:SS" of a broken-down time.
std::string dateTextOf(const std::tm& local);
std::string timeTextOf(const std::tm& local);

class PosixClock final : public Clock {
  public:
    PosixClock();
    double now() override;
    std::string dateText() override;
    std::string timeText() override;

  private:
    double startOfDay_;
    double monotonicStart_;
};

}  // namespace ecm::posix
