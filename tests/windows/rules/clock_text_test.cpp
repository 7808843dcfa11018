/*
 * Checks how a local time becomes seconds since midnight and zero-padded texts, and that later
 * readings do not wrap at midnight.
 */
#include "platform/windows/clock_text.h"

#include <gtest/gtest.h>

namespace ecm::windows {
namespace {

TEST(ClockText, SecondsSinceMidnightAndTheTexts) {
    const LocalTime morning{2024, 3, 9, 7, 5, 9, 250};
    EXPECT_DOUBLE_EQ(secondsSinceMidnight(morning), 7 * 3600 + 5 * 60 + 9.25);
    EXPECT_EQ(dateTextOf(morning), "2024-03-09");
    EXPECT_EQ(timeTextOf(morning), "07:05:09");

    const LocalTime lastSecond{1999, 12, 31, 23, 59, 59, 999};
    EXPECT_DOUBLE_EQ(secondsSinceMidnight(lastSecond), 86399.999);
    EXPECT_EQ(dateTextOf(lastSecond), "1999-12-31");
    // The 999 ms are cut off, not rounded up to the next second.
    EXPECT_EQ(timeTextOf(lastSecond), "23:59:59");
    EXPECT_DOUBLE_EQ(secondsSinceMidnight(LocalTime{}), 0.0);
}

TEST(ClockText, ReadingsGoOnPastMidnight) {
    // 86399.5 + 1.0 stays 86400.5, not 0.5, so readings keep rising.
    EXPECT_DOUBLE_EQ(timeOfDayAfter(86399.5, 1.0), 86400.5);
    EXPECT_DOUBLE_EQ(timeOfDayAfter(100.0, 0.0), 100.0);
}

}  // namespace
}  // namespace ecm::windows
