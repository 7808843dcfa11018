// The speaker through the Windows Beep call. Beep plays synchronously, so
// play() hands the tones to a worker thread and returns at once; the worker
// plays the newest request (an older waiting one is dropped). Where no worker
// starts, or once Beep has failed (no speaker and no sound device to stand in
// for one), every play() rings the given fallback (the console bell) instead,
// and notice() says so.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>

#include "platform/seams.h"

namespace ecm::windows {

// Plays one step; the real one is Beep, tests count instead. False when the
// tone could not sound (the step's time has passed all the same).
using BeepCall = std::function<bool(unsigned long hertz, unsigned long milliseconds)>;
bool beepOrRest(unsigned long hertz, unsigned long milliseconds);

class BeepSpeaker final : public Speaker {
  public:
    explicit BeepSpeaker(std::function<void()> fallbackBell, BeepCall beep = beepOrRest);
    ~BeepSpeaker() override;
    BeepSpeaker(const BeepSpeaker&) = delete;
    BeepSpeaker& operator=(const BeepSpeaker&) = delete;

    void play(std::span<const Tone> tones) override;
    std::string notice() const override;

    bool hasWorker() const { return worker_ != nullptr; }
    const std::string& problem() const { return problem_; }

  private:
    struct Worker;
    std::function<void()> fallbackBell_;
    std::string problem_;
    std::unique_ptr<Worker> worker_;  // null in bell mode
};

}  // namespace ecm::windows
