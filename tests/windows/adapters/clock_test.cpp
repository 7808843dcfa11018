/*
 * Checks a real WinClock: seconds within a day's range, readings that never drop, fixed text
 * shapes.
 */
#include "platform/windows/clock.h"

#include <gtest/gtest.h>

#include <regex>

namespace ecm::windows {
namespace {

TEST(WinClock, ReadsTheTimeOfDayAndNeverGoesBack) {
    WinClock clock;
    double last = clock.now();
    EXPECT_GE(last, 0.0);
    EXPECT_LT(last, 86400.0 + 60.0);
    for (int i = 0; i < 1000; ++i) {
        const double now = clock.now();
        // Equal readings pass; only a step back fails.
        ASSERT_GE(now, last);
        last = now;
    }
    // The whole text must match, but only its shape: month 99 would pass.
    EXPECT_TRUE(std::regex_match(clock.dateText(), std::regex(R"(\d{4}-\d{2}-\d{2})")))
        << clock.dateText();
    EXPECT_TRUE(std::regex_match(clock.timeText(), std::regex(R"(\d{2}:\d{2}:\d{2})")))
        << clock.timeText();
}

}  // namespace
}  // namespace ecm::windows
