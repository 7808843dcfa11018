#include "platform/windows/beep_speaker.h"

#include <windows.h>

#include <atomic>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/common/tone_queue.h"
#include "platform/windows/beep_steps.h"

namespace ecm::windows {

bool beepOrRest(unsigned long hertz, unsigned long milliseconds) {
    if (hertz != 0 && Beep(hertz, milliseconds)) return true;
    // A rest, or FALSE: no speaker and no sound device; the length still
    // passes, so the tones keep their rhythm.
    Sleep(milliseconds);
    return hertz == 0;
}

struct BeepSpeaker::Worker {
    platform::ToneQueue queue;
    BeepCall beep;
    std::atomic<bool> failed{false};  // a Beep did not sound: the bell stands in from now on
    std::thread thread;               // last: starts once the others are ready

    explicit Worker(BeepCall call) : beep(std::move(call)), thread([this] { run(); }) {}
    ~Worker() {
        // The tone playing now ends first (Beep cannot be cut short).
        queue.stop();
        thread.join();
    }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    void run() {
        while (auto tones = queue.next()) {
            for (const Tone& tone : *tones) {
                if (queue.stopping()) break;
                const BeepStep step = beepStepFor(tone);
                if (step.milliseconds > 0 && !beep(step.hertz, step.milliseconds)) failed = true;
            }
        }
    }
};

BeepSpeaker::BeepSpeaker(std::function<void()> fallbackBell, BeepCall beep)
    : fallbackBell_(std::move(fallbackBell)) {
    try {
        worker_ = std::make_unique<Worker>(std::move(beep));
    } catch (const std::system_error& error) {
        // No worker thread: the tones cannot play without holding up the caller.
        problem_ = std::string("no thread for the sound (") + error.what() +
                   "); tones ring the console bell";
    }
}

BeepSpeaker::~BeepSpeaker() = default;

void BeepSpeaker::play(std::span<const Tone> tones) {
    if (tones.empty()) return;
    if (worker_ && !worker_->failed) {
        worker_->queue.offer(tones);
        return;
    }
    if (fallbackBell_) fallbackBell_();
}

std::string BeepSpeaker::notice() const {
    if (!worker_) return "tones: console bell, no thread to play them";
    if (worker_->failed) return "tones: console bell, Beep gives no sound here";
    return {};
}

}  // namespace ecm::windows
