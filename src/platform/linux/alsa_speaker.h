// The speaker through ALSA. play() hands the tones to a worker thread and
// returns at once; the worker plays them in order on one PCM device opened at
// construction. Where no device opens, every play() rings the given fallback
// (the terminal bell) once instead, on the caller's thread, for the whole run.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/common/tone_queue.h"
#include "platform/seams.h"

namespace ecm::posix {

inline constexpr int kSampleRate = 22050;

// The 16-bit mono samples of one tone: a sine of tone.hertz lasting
// tone.ticks / 18.2 seconds at `rate`, faded in and out over a few milliseconds
// so it starts and ends without a click. Zero hertz is silence.
std::vector<std::int16_t> toneSamples(const Tone& tone, int rate);

class AlsaSpeaker final : public Speaker {
  public:
    // Opens `device` once ("default" normally). `fallbackBell` is called, on
    // the thread that calls play(), when there is no working device.
    explicit AlsaSpeaker(std::function<void()> fallbackBell, const std::string& device = "default");
    ~AlsaSpeaker() override;
    AlsaSpeaker(const AlsaSpeaker&) = delete;
    AlsaSpeaker& operator=(const AlsaSpeaker&) = delete;

    void play(std::span<const Tone> tones) override;
    std::string notice() const override;

    // False when the tones go to the bell; `problem()` then says why.
    bool hasSoundDevice() const;
    const std::string& problem() const { return problem_; }

  private:
    struct Device;
    std::function<void()> fallbackBell_;
    std::string problem_;
    std::string notice_;              // for the screen, when in bell mode
    std::unique_ptr<Device> device_;  // null in bell mode
};

}  // namespace ecm::posix
