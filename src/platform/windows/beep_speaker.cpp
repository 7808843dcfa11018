#include "platform/windows/beep_speaker.h"

#include <windows.h>

#include <system_error>
#include <thread>
#include <utility>

#include "platform/common/tone_queue.h"
#include "platform/windows/beep_steps.h"

namespace ecm::windows {

void beepOrRest(unsigned long hertz, unsigned long milliseconds) {
    // FALSE: no sound device (as under Wine, or a machine without a speaker);
    // the length still passes, so the tones keep their rhythm.
    if (hertz == 0 || !Beep(hertz, milliseconds)) Sleep(milliseconds);
}

struct BeepSpeaker::Worker {
    platform::ToneQueue queue;
    BeepCall beep;
    std::thread thread;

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
                if (step.milliseconds > 0) beep(step.hertz, step.milliseconds);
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
    if (worker_) {
        worker_->queue.offer(tones);
        return;
    }
    if (fallbackBell_) fallbackBell_();
}

}  // namespace ecm::windows
