#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/windows/beep_speaker.h"

namespace ecm::windows {
namespace {

// Records every step the worker plays; the first one can be held until the
// test lets it go, so requests pile up behind it.
struct Recorder {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<unsigned long, unsigned long>> steps;
    bool holdFirst = false;
    bool released = false;
    bool sounds = true;  // what each step reports: false is a Beep that failed

    BeepCall call() {
        return [this](unsigned long hertz, unsigned long ms) {
            std::unique_lock lock(mutex);
            steps.emplace_back(hertz, ms);
            changed.notify_all();
            if (holdFirst && steps.size() == 1) changed.wait(lock, [this] { return released; });
            return sounds;
        };
    }
    void waitForSteps(std::size_t count) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return steps.size() >= count; });
    }
    void release() {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
};

TEST(BeepSpeaker, PlaysTheTonesInOrderOnItsWorker) {
    Recorder recorder;
    int bells = 0;
    {
        BeepSpeaker speaker([&] { ++bells; }, recorder.call());
        ASSERT_TRUE(speaker.hasWorker()) << speaker.problem();
        const Tone tones[] = {{1200, 5}, {1400, 5}};
        speaker.play(tones);
        recorder.waitForSteps(2);
    }
    const std::vector<std::pair<unsigned long, unsigned long>> expected = {{1200, 275},
                                                                           {1400, 275}};
    EXPECT_EQ(recorder.steps, expected);
    EXPECT_EQ(bells, 0);
}

TEST(BeepSpeaker, OnlyTheNewestWaitingRequestPlaysAfterTheOneInProgress) {
    Recorder recorder;
    recorder.holdFirst = true;
    {
        BeepSpeaker speaker(nullptr, recorder.call());
        const Tone first[] = {{500, 1}};
        speaker.play(first);
        recorder.waitForSteps(1);
        // While the first tone plays, three more requests come; two are dropped.
        for (double hertz : {600.0, 700.0, 800.0}) {
            const Tone next[] = {{hertz, 1}};
            speaker.play(next);
        }
        recorder.release();
        recorder.waitForSteps(2);
    }
    ASSERT_EQ(recorder.steps.size(), 2u);
    EXPECT_EQ(recorder.steps[1].first, 800u);
}

TEST(BeepSpeaker, ABeepThatGivesNoSoundHandsTheTonesToTheBellAndSaysSo) {
    Recorder recorder;
    recorder.sounds = false;
    int bells = 0;
    BeepSpeaker speaker([&] { ++bells; }, recorder.call());
    EXPECT_EQ(speaker.notice(), "") << "before any tone, nothing is known to be wrong";
    const Tone tones[] = {{1200, 5}, {1400, 5}};
    speaker.play(tones);
    // The worker took note of the first step's failure before it began the second.
    recorder.waitForSteps(2);
    EXPECT_EQ(speaker.notice(), "tones: console bell, Beep gives no sound here");
    speaker.play(tones);
    EXPECT_EQ(bells, 1);
    std::lock_guard lock(recorder.mutex);
    EXPECT_EQ(recorder.steps.size(), 2u) << "no more Beeps once one failed";
}

}  // namespace
}  // namespace ecm::windows
