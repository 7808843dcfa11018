// The hand-over between the program and a speaker's worker thread: the newest
// request of tones waits, an older waiting one is dropped. Portable (standard
// library only), so every platform's speaker worker uses it.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "platform/seams.h"

namespace ecm::platform {

// Clock ticks of the PC timer, the unit of Tone::ticks.
inline constexpr double kTicksPerSecond = 18.2;

// What the worker plays next: the newest request only. A request that arrives
// while another is still waiting replaces it, so tones never pile up behind
// fast polls; the one playing is not cut short.
class ToneQueue {
  public:
    void offer(std::span<const Tone> tones);
    // Blocks until a request waits (and takes it) or stop() was called (nullopt).
    std::optional<std::vector<Tone>> next();
    void stop();
    bool stopping() const;

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<std::vector<Tone>> pending_;
    bool stopping_ = false;
};

}  // namespace ecm::platform
