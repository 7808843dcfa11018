#include "platform/windows/beep_steps.h"

#include <gtest/gtest.h>

#include <limits>

namespace ecm::windows {
namespace {

TEST(BeepStep, TicksBecomeMillisecondsAndOddFrequenciesRests) {
    struct Case {
        Tone tone;
        BeepStep expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        // The good-packet tones: 5 ticks of 1/18.2 s are 275 ms.
        {{1200, 5}, {1200, 275}},
        {{1400, 5}, {1400, 275}},
        {{440, 18.2}, {440, 1000}},
        // Beep's range, both ends; outside it and zero hertz a rest.
        {{37, 1}, {37, 55}},
        {{32767, 1}, {32767, 55}},
        {{36, 1}, {0, 55}},
        {{32768, 1}, {0, 55}},
        {{0, 1}, {0, 55}},
        {{nan, 1}, {0, 55}},
        // Nothing to play at all.
        {{1200, 0}, {0, 0}},
        {{1200, -3}, {0, 0}},
        {{1200, nan}, {0, 0}},
        // A very long tone is bounded.
        {{1200, 1e9}, {1200, kLongestToneMs}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(beepStepFor(c.tone), c.expected)
            << c.tone.hertz << " Hz, " << c.tone.ticks << " ticks";
}

}  // namespace
}  // namespace ecm::windows
