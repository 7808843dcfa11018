// The ignition schedule: how it reads, when the key is on, and what the
// simulated ECM does with a request while it is off.
#include "ignition.h"

#include <gtest/gtest.h>

#include <vector>

#include "sim_core.h"
#include "sim_options.h"
#include "sim_stats.h"

namespace ecm::sim {
namespace {

// Schedule times are compared in nanoseconds, so this turns the millisecond columns of the tables
// below into the unit that keyOnPeriod and the core take.
constexpr std::int64_t kMs = 1'000'000;
// The start is deliberately not zero. The simulator test below has a schedule that is over after 4
// s, so a core that read clock times as absolute, without subtracting its start, would find the
// key off at every step.
constexpr std::int64_t kStart = 5'000 * kMs;
// A complete request with a valid checksum: 0x80 + 0x56 + 0x01 + 0x29 = 0x100, which is 0 mod 256.
const std::vector<std::uint8_t> kDataRequest{0x80, 0x56, 0x01, 0x29};

TEST(Ignition, SchedulesThatParse) {
    struct Case {
        const char* text;
        double on;
        double off;
        std::uint64_t cycles;
    };
    const Case cases[] = {
        {"on=20,off=12", 20, 12, 0},
        {"on=2.5,off=0.5,cycles=3", 2.5, 0.5, 3},
        {"cycles=1,off=86400,on=0.1", 0.1, 86400, 1},  // any order, the ends of the range
    };
    for (const Case& c : cases) {
        const Result<IgnitionSchedule> parsed = parseIgnition(c.text);
        ASSERT_TRUE(parsed) << c.text << ": " << parsed.problem();
        const IgnitionSchedule& s = *parsed;
        EXPECT_EQ(s.onSeconds, c.on) << c.text;
        EXPECT_EQ(s.offSeconds, c.off) << c.text;
        EXPECT_EQ(s.cycles, c.cycles) << c.text;
    }
}

TEST(Ignition, SchedulesThatAreRefusedWithAReason) {
    struct Case {
        const char* text;
        const char* reasonHas;
    };
    // Empty items count as items: the empty text and the trailing comma are both refused as an
    // unknown key. "1e3" is refused although 1000 is within the range, because exponents are not
    // accepted. 86401 is one above the upper limit.
    const Case cases[] = {
        {"", "is not on=, off= or cycles="},
        {"on=20", "both on= and off= are needed"},
        {"off=3,cycles=2", "both on= and off= are needed"},
        {"on=20,off=12,", "'' is not on="},
        {"on=20,off=12,key=1", "'key=1' is not on="},
        {"on=20,on=3,off=1", "on= is given twice"},
        {"on=0,off=1", "on= needs seconds from 0.1 to 86400, not '0'"},
        {"on=1,off=86401", "off= needs seconds"},
        {"on=-1,off=1", "on= needs seconds"},
        {"on=1e3,off=1", "on= needs seconds"},
        {"on=1,off=1,cycles=0", "cycles= needs a whole number of 1 or more, not '0'"},
        {"on=1,off=1,cycles=2.5", "cycles= needs a whole number"},
        {"on,off=1", "'on' is not on="},
    };
    for (const Case& c : cases) {
        const Result<IgnitionSchedule> parsed = parseIgnition(c.text);
        EXPECT_FALSE(parsed) << c.text;
        // Only a fragment of the reason is matched, so the rest of the wording may change without
        // touching the table.
        EXPECT_NE(parsed.problem().find(c.reasonHas), std::string::npos)
            << c.text << ": " << parsed.problem();
    }
}

TEST(Ignition, TheOptionTakesASchedule) {
    SimOptions o;
    const std::vector<std::string_view> good{"--ignition", "on=3,off=2,cycles=3"};
    const Status taken = parseOptions(good, o);
    ASSERT_TRUE(taken) << taken.problem();
    ASSERT_EQ(o.outcome, OptionsOutcome::Run);
    ASSERT_TRUE(o.ignition);
    EXPECT_EQ(o.ignition->onSeconds, 3);
    EXPECT_EQ(o.ignition->cycles, 3u);
    // The options object still holds the schedule from the parse above, so the empty ignition
    // expected below also shows that parseOptions drops what an earlier call had set.
    const std::vector<std::string_view> none{"--fast"};
    const Status plain = parseOptions(none, o);
    ASSERT_TRUE(plain) << plain.problem();
    ASSERT_EQ(o.outcome, OptionsOutcome::Run);
    EXPECT_FALSE(o.ignition);  // the key stays on
    // The value itself contains '=': only the first one separates the option from its value, which
    // leaves "on=3".
    const std::vector<std::string_view> bad{"--ignition=on=3"};
    const Status refused = parseOptions(bad, o);
    ASSERT_FALSE(refused);
    // The whole message is compared here, so a change to the parser's reason or to the usage hint
    // after it has to be repeated in this text.
    EXPECT_EQ(refused.problem(),
              "--ignition on=3: both on= and off= are needed; give it as "
              "on=SECONDS,off=SECONDS[,cycles=N], e.g. on=20,off=12,cycles=3");
}

TEST(Ignition, KeyOnPeriodsFollowTheScheduleAndEndAfterTheLastCycle) {
    const IgnitionSchedule s{.onSeconds = 2, .offSeconds = 1, .cycles = 2};
    struct Case {
        std::int64_t atMs;
        std::uint64_t period;
    };
    // Periods are numbered from 1 and 0 means key off. Each period includes its first moment and
    // excludes its end: 1999 ms is still period 1, while 2000 ms is off.
    const Case cases[] = {
        {-1, 0},                            // before the start
        {0, 1},    {1999, 1},               // the first period, to its last moment
        {2000, 0}, {2999, 0},               // key off
        {3000, 2}, {4999, 2},               // the second
        {5000, 0}, {6000, 0}, {60'000, 0},  // off for good after two cycles
    };
    for (const Case& c : cases) EXPECT_EQ(keyOnPeriod(s, c.atMs * kMs), c.period) << c.atMs;
    // Without a count it goes on for ever.
    const IgnitionSchedule forever{.onSeconds = 2, .offSeconds = 1, .cycles = 0};
    // One cycle lasts 3 s, so 300 s is exactly 100 whole cycles and opens period 101. At 302.5 s
    // that cycle is 2.5 s old, past its 2 s of key on.
    EXPECT_EQ(keyOnPeriod(forever, 300'000 * kMs), 101u);
    EXPECT_EQ(keyOnPeriod(forever, 302'500 * kMs), 0u);
}

// A request while the key is off is echoed, as the wire does, and gets no
// reply; each key-on period counts its own replies.
TEST(Ignition, TheSimulatorAnswersOnlyWhileTheKeyIsOn) {
    SimConfig config;
    config.baud = 0;  // unpaced: every byte is due at once
    config.ignition = IgnitionSchedule{.onSeconds = 1, .offSeconds = 1, .cycles = 2};
    DataBytes data{};
    SimCore c = makeCore(config, fixedSource(data), builtInImage(0, 0, data), kStart);
    EXPECT_NE(formatStats(c.stats).find("key_on_replies=0\n"), std::string::npos);
    struct Step {
        std::int64_t atMs;
        std::size_t bytesBack;
    };
    // With the key on, 71 bytes come back: the 4 echoed request bytes and a 67-byte reply. With it
    // off only the echo does. 1200 ms falls in the first off time, 2100 ms in the second period,
    // 3500 ms in the second off time and 4100 ms after the last cycle.
    const Step steps[] = {{0, 71}, {500, 71}, {1200, 4}, {2100, 71}, {3500, 4}, {4100, 4}};
    for (const Step& step : steps) {
        for (std::uint8_t b : kDataRequest) receiveByte(c, b, kStart + step.atMs * kMs);
        const std::vector<std::uint8_t> due = dueOutput(c, kStart + step.atMs * kMs);
        EXPECT_EQ(due.size(), step.bytesBack) << step.atMs;
        // Takes this step's bytes off the output, so that the size checked in the next step counts
        // that step's bytes alone.
        markSent(c, due.size());
    }
    // Requests are parsed and counted whether or not the key is on: the 3 answered and the 3
    // refused make up the 6 data stream requests.
    EXPECT_EQ(c.stats.repliesSent, 3u);
    EXPECT_EQ(c.stats.keyOffRequests, 3u);
    EXPECT_EQ(c.stats.dataStreamRequests, 6u);
    const std::string text = formatStats(c.stats);
    EXPECT_NE(text.find("requests_key_off=3\nkey_on_replies=2,1\n"), std::string::npos) << text;
}

TEST(Ignition, StatsWithoutAScheduleHaveNoIgnitionLines) {
    // Default stats carry no schedule, and the lines are then left out altogether instead of being
    // printed as zero.
    const std::string text = formatStats(SimStats{});
    EXPECT_EQ(text.find("key_on"), std::string::npos);
    EXPECT_EQ(text.find("requests_key_off"), std::string::npos);
}

}  // namespace
}  // namespace ecm::sim
