/*
 * Passes tone lists between threads through one slot guarded by a mutex: offer replaces a list not
 * yet taken, next sleeps until a list or stop arrives, and a stop wins over a waiting list.
 */
#include "platform/common/tone_queue.h"

#include <utility>

namespace ecm::platform {

void ToneQueue::offer(std::span<const Tone> tones) {
    {
        std::lock_guard lock(mutex_);
        pending_.emplace(tones.begin(), tones.end());
    }
    changed_.notify_one();
}

std::optional<std::vector<Tone>> ToneQueue::next() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return stopping_ || pending_.has_value(); });
    if (stopping_) return std::nullopt;
    std::optional<std::vector<Tone>> taken = std::move(pending_);
    // A moved-from optional still holds a value, so without the reset the next wait would return
    // at once.
    pending_.reset();
    return taken;
}

void ToneQueue::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
}

bool ToneQueue::stopping() const {
    std::lock_guard lock(mutex_);
    return stopping_;
}

}  // namespace ecm::platform
