#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/linux/alsa_speaker.h"

namespace ecm::posix {
namespace {

TEST(ToneSamples, LastsTheTicksAtTheRate) {
    struct Case {
        double ticks;
        int rate;
        std::size_t expected;
    };
    const Case cases[] = {
        // The link-test tones: 5 ticks of 1/18.2 s, about 0.275 s.
        {5, 22050, 6058},   // 6057.69 rounded
        {5, 44100, 12115},  // 12115.38 rounded
        {18.2, 22050, 22050},
        {1, 8000, 440},  // 439.56 rounded
        // Nothing to play.
        {0, 22050, 0},
        {-3, 22050, 0},
        {5, 0, 0},
        {NAN, 22050, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(toneSamples(Tone{1200, c.ticks}, c.rate).size(), c.expected)
            << c.ticks << " ticks at " << c.rate;
}

TEST(ToneSamples, IsASineOfTheFrequencyWithoutClicks) {
    const std::vector<std::int16_t> samples = toneSamples(Tone{1200, 5}, 22050);
    ASSERT_EQ(samples.size(), 6058u);
    int crossings = 0;
    int peak = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        if ((samples[i - 1] < 0) != (samples[i] < 0)) ++crossings;
        peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
    }
    // Two sign changes per period: 2 x 1200 Hz x 0.2747 s = 659.3.
    EXPECT_NEAR(crossings, 659, 3);
    EXPECT_GT(peak, 9000);
    EXPECT_LT(peak, 10000);  // well below full scale
    // Faded in and out: the first and last samples are near silence.
    EXPECT_EQ(samples.front(), 0);
    EXPECT_LT(std::abs(static_cast<int>(samples.back())), 500);

    const std::vector<std::int16_t> higher = toneSamples(Tone{1400, 5}, 22050);
    int higherCrossings = 0;
    for (std::size_t i = 1; i < higher.size(); ++i)
        if ((higher[i - 1] < 0) != (higher[i] < 0)) ++higherCrossings;
    EXPECT_NEAR(higherCrossings, 769, 3);  // 2 x 1400 x 0.2747
}

TEST(ToneSamples, ZeroHertzIsSilence) {
    const std::vector<std::int16_t> rest = toneSamples(Tone{0, 5}, 22050);
    ASSERT_EQ(rest.size(), 6058u);
    for (std::int16_t s : rest) ASSERT_EQ(s, 0);
}

TEST(ToneQueue, KeepsOnlyTheNewestWaitingRequest) {
    platform::ToneQueue queue;
    const std::array<Tone, 2> first = {Tone{1200, 5}, Tone{1400, 5}};
    const std::array<Tone, 1> second = {Tone{800, 2}};
    queue.offer(first);
    queue.offer(second);  // replaces the first, which never started
    const auto taken = queue.next();
    ASSERT_TRUE(taken.has_value());
    ASSERT_EQ(taken->size(), 1u);
    EXPECT_EQ((*taken)[0].hertz, 800);

    queue.offer(first);
    const auto again = queue.next();
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->size(), 2u);

    EXPECT_FALSE(queue.stopping());
    queue.offer(second);
    queue.stop();  // a stop wins over a waiting request
    EXPECT_TRUE(queue.stopping());
    EXPECT_FALSE(queue.next().has_value());
}

TEST(AlsaSpeaker, RingsTheBellOncePerRequestWithoutADevice) {
    int rings = 0;
    AlsaSpeaker speaker([&rings] { ++rings; }, "ecmlink-no-such-device");
    EXPECT_FALSE(speaker.hasSoundDevice());
    EXPECT_NE(speaker.problem().find("ecmlink-no-such-device"), std::string::npos)
        << speaker.problem();

    const std::array<Tone, 2> tones = {Tone{1200, 5}, Tone{1400, 5}};
    speaker.play(tones);
    EXPECT_EQ(rings, 1);
    speaker.play(tones);
    EXPECT_EQ(rings, 2);
    speaker.play({});  // nothing to sound, nothing rings
    EXPECT_EQ(rings, 2);
}

}  // namespace
}  // namespace ecm::posix
