#include "platform/linux/alsa_speaker.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <numbers>
#include <system_error>
#include <thread>
#include <utility>

namespace ecm::posix {

using platform::kTicksPerSecond;
using platform::ToneQueue;
namespace {

// Short enough that the tones follow the poll that asked for them.
constexpr unsigned kLatencyUs = 50000;
constexpr double kAmplitude = 0.3 * 32767;
constexpr double kFadeSeconds = 0.002;
// No tone the program asks for comes near this; it bounds the buffer.
constexpr double kLongestToneSeconds = 60;
// Frames per write, so that a stop request is seen within a few milliseconds.
constexpr std::size_t kChunkFrames = 512;

// ALSA prints its complaints (no card, unknown PCM) on stderr, which would land
// in the middle of the curses screen. The reason reaches the user as problem().
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

std::vector<std::int16_t> toneSamples(const Tone& tone, int rate) {
    const double seconds = tone.ticks / kTicksPerSecond;
    if (!(seconds > 0) || rate <= 0) return {};
    const auto count =
        static_cast<std::size_t>(std::lround(std::min(seconds, kLongestToneSeconds) * rate));
    std::vector<std::int16_t> samples(count, 0);
    if (!(tone.hertz > 0) || tone.hertz >= rate / 2.0) return samples;  // a rest, or inaudible

    const std::size_t fade = std::min(static_cast<std::size_t>(kFadeSeconds * rate), count / 2);
    const double step = 2 * std::numbers::pi * tone.hertz / rate;
    for (std::size_t i = 0; i < count; ++i) {
        double gain = 1;
        if (fade > 0) {
            const std::size_t edge = std::min(i, count - 1 - i);
            if (edge < fade) gain = static_cast<double>(edge) / static_cast<double>(fade);
        }
        samples[i] = static_cast<std::int16_t>(
            std::lround(kAmplitude * gain * std::sin(step * static_cast<double>(i))));
    }
    return samples;
}

// The open PCM and the worker that feeds it. Only the worker touches the PCM
// between construction and destruction.
struct AlsaSpeaker::Device {
    snd_pcm_t* pcm = nullptr;
    ToneQueue queue;
    std::atomic<bool> failed{false};
    std::thread worker;

    explicit Device(snd_pcm_t* opened) : pcm(opened), worker([this] { run(); }) {}
    ~Device() {
        queue.stop();
        worker.join();
        // Whatever is still buffered is dropped: the program is ending.
        static_cast<void>(snd_pcm_drop(pcm));
        static_cast<void>(snd_pcm_close(pcm));
    }
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    void run() {
        while (auto tones = queue.next()) {
            for (const Tone& tone : *tones) {
                if (queue.stopping() || !playTone(tone)) break;
            }
        }
    }

    // False when the device failed for good (or a stop was asked for).
    bool playTone(const Tone& tone) {
        const std::vector<std::int16_t> samples = toneSamples(tone, kSampleRate);
        std::size_t done = 0;
        while (done < samples.size()) {
            if (queue.stopping()) return false;
            const std::size_t frames = std::min(kChunkFrames, samples.size() - done);
            snd_pcm_sframes_t written =
                snd_pcm_writei(pcm, samples.data() + done, static_cast<snd_pcm_uframes_t>(frames));
            if (written < 0) {
                // An underrun between two requests (-EPIPE) or a suspend
                // (-ESTRPIPE) is normal; recover says which others are fatal.
                written = snd_pcm_recover(pcm, static_cast<int>(written), 1);
                if (written < 0) {
                    failed = true;
                    return false;
                }
                continue;
            }
            done += static_cast<std::size_t>(written);
        }
        return true;
    }
};

AlsaSpeaker::AlsaSpeaker(std::function<void()> fallbackBell, const std::string& device)
    : fallbackBell_(std::move(fallbackBell)) {
    // Before any other snd_ call: the first failing one would already print.
    static_cast<void>(snd_lib_error_set_handler(quietAlsa));  // fails only for a null handler

    snd_pcm_t* pcm = nullptr;
    // Non-blocking open: a device busy with another program must not hold up
    // start-up. Writes then block, as the worker wants.
    int result = snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (result < 0) {
        problem_ = "no sound device \"" + device + "\" (" + snd_strerror(result) +
                   "); tones ring the terminal bell";
        notice_ = "tones: terminal bell, no sound device";
        return;
    }
    result = snd_pcm_nonblock(pcm, 0);
    if (result >= 0)
        result = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                                    kSampleRate, 1, kLatencyUs);
    if (result < 0) {
        problem_ = "sound device \"" + device + "\" cannot play (" + snd_strerror(result) +
                   "); tones ring the terminal bell";
        notice_ = "tones: terminal bell, the sound device cannot play them";
        static_cast<void>(snd_pcm_close(pcm));  // the device is given up either way
        return;
    }
    try {
        device_ = std::make_unique<Device>(pcm);
    } catch (const std::system_error& error) {
        // No worker thread: the tones cannot play without holding up the caller.
        problem_ = std::string("no thread for the sound (") + error.what() +
                   "); tones ring the terminal bell";
        notice_ = "tones: terminal bell, no thread to play them";
        static_cast<void>(snd_pcm_close(pcm));  // the device is given up either way
    }
}

AlsaSpeaker::~AlsaSpeaker() = default;

std::string AlsaSpeaker::notice() const {
    if (device_ != nullptr && device_->failed)
        return "tones: terminal bell, the sound device failed";
    return notice_;
}

bool AlsaSpeaker::hasSoundDevice() const {
    return device_ != nullptr && !device_->failed;
}

void AlsaSpeaker::play(std::span<const Tone> tones) {
    if (tones.empty()) return;
    if (hasSoundDevice()) {
        device_->queue.offer(tones);
        return;
    }
    if (device_ != nullptr && problem_.empty())
        problem_ = "the sound device stopped working; tones ring the terminal bell";
    if (fallbackBell_) fallbackBell_();
}

}  // namespace ecm::posix
