// The time-of-day clock on Windows: the local time of day taken once at start
// (GetLocalTime), carried on by the performance counter, so readings never
// jump back when the clock is set and run past 86400 after midnight.
#pragma once

#include <functional>
#include <string>

#include "platform/seams.h"

namespace ecm::windows {

// Seconds of the performance counter: the time base of every interval here.
double monotonicSeconds();
// A monotonic seconds reading; timers take one so tests can drive them.
using SecondsSource = std::function<double()>;

class WinClock final : public Clock {
  public:
    WinClock();
    double now() override;
    std::string dateText() override;
    std::string timeText() override;

  private:
    double startOfDay_;
    double monotonicStart_;
};

}  // namespace ecm::windows
