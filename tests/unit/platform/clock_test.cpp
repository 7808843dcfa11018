/*
 * Checks the time-of-day arithmetic, the date and time text, and a live PosixClock. The first
 * three tests feed fixed values through tables of cases, so their results do not depend on when
 * they run. The last one reads the real clock, so it can check only order, range and the shape of
 * the text.
 */
#include "platform/linux/clock.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ctime>
#include <string>

namespace ecm::posix {
namespace {

// Takes calendar numbers and stores them with the offsets of std::tm: June 1988 becomes tm_year 88
// and tm_mon 5. The weekday, day of year and daylight-saving fields stay zero.
std::tm brokenDown(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

TEST(ClockArithmetic, TimeOfDayCarriesOnPastMidnight) {
    struct Case {
        double startOfDay;
        double elapsed;
        double reading;
    };
    const Case cases[] = {
        {0.0, 0.0, 0.0},
        {43200.25, 0.5, 43200.75},
        // A drive that passes midnight: the reading goes on beyond 86400.
        {86399.5, 0.25, 86399.75},
        {86399.5, 1.0, 86400.5},
        {86390.0, 3600.0, 89990.0},
        // More than a day of running.
        {100.0, 2 * 86400.0, 172900.0},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(timeOfDayAfter(c.startOfDay, c.elapsed), c.reading)
            << c.startOfDay << " + " << c.elapsed;
    }
}

TEST(ClockArithmetic, SecondsSinceMidnightOfALocalTime) {
    struct Case {
        std::tm local;
        double fraction;
        double seconds;
    };
    const Case cases[] = {
        {brokenDown(1988, 6, 1, 0, 0, 0), 0.0, 0.0},
        {brokenDown(1988, 6, 1, 0, 0, 1), 0.5, 1.5},
        {brokenDown(1988, 6, 1, 12, 30, 15), 0.25, 45015.25},
        {brokenDown(1988, 6, 1, 23, 59, 59), 0.999, 86399.999},
    };
    for (const Case& c : cases) {
        // Compares within a few units in the last place, since a sum such as 86399 + 0.999 has no
        // exact binary form.
        EXPECT_DOUBLE_EQ(secondsSinceMidnight(c.local, c.fraction), c.seconds);
    }
}

TEST(ClockText, DateAndTimeHaveFixedWidthFields) {
    struct Case {
        std::tm local;
        std::string date;
        std::string time;
    };
    const Case cases[] = {
        {brokenDown(1988, 6, 1, 7, 5, 9), "1988-06-01", "07:05:09"},
        {brokenDown(2024, 12, 31, 23, 59, 59), "2024-12-31", "23:59:59"},
        {brokenDown(2000, 1, 1, 0, 0, 0), "2000-01-01", "00:00:00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dateTextOf(c.local), c.date);
        EXPECT_EQ(timeTextOf(c.local), c.time);
    }
}

// A '9' in the pattern accepts any digit; every other character must match itself. The equal
// lengths checked first keep pattern[i] in range.
bool matchesPattern(const std::string& text, const std::string& pattern) {
    if (text.size() != pattern.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // isdigit is undefined for negative values other than EOF, which a plain char may hold.
        const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
        if (pattern[i] == '9' ? !digit : text[i] != pattern[i]) return false;
    }
    return true;
}

TEST(PosixClock, ReadingsNeverGoBackAndStartWithinTheDay) {
    PosixClock clock;
    double last = clock.now();
    EXPECT_GE(last, 0.0);
    // The extra minute leaves room for midnight passing between construction and this first
    // reading.
    EXPECT_LT(last, 86400.0 + 60.0);
    for (int i = 0; i < 1000; ++i) {
        const double reading = clock.now();
        // Equal readings pass, as two calls may fall within one clock tick.
        ASSERT_GE(reading, last);
        last = reading;
    }
    EXPECT_TRUE(matchesPattern(clock.dateText(), "9999-99-99")) << clock.dateText();
    EXPECT_TRUE(matchesPattern(clock.timeText(), "99:99:99")) << clock.timeText();
}

}  // namespace
}  // namespace ecm::posix
