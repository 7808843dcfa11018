/*
 * Keeps connections that have not shown a token in arrival order, so one deque serves both the
 * limits and the deadlines. Ids leave by `shown`, `gone`, `overdue` or being pushed out in
 * `admit`; the caller does the closing.
 */
#include "live/live_gate.h"

#include <algorithm>

namespace ecm::ecmlog {

std::vector<LiveGate::Id> LiveGate::admit(Id id, const std::string& address, double now,
                                          const Ready& ready) {
    std::vector<Id> out;
    // The oldest that `among` takes and that is not being answered.
    const auto makeWay = [&](const auto& among) {
        const auto victim = std::find_if(waiting_.begin(), waiting_.end(), [&](const Waiting& w) {
            return among(w) && !ready(w.id);
        });
        // With every candidate ready, none is removed and the newcomer still joins.
        if (victim == waiting_.end()) return;
        out.push_back(victim->id);
        waiting_.erase(victim);
    };
    const auto sameAddress = [&address](const Waiting& w) { return w.address == address; };
    // The address goes first: at 64 waiting, 16 of them its own, losing one leaves 63, so no
    // stranger is pushed out too.
    if (static_cast<std::size_t>(std::count_if(waiting_.begin(), waiting_.end(), sameAddress)) >=
        kUnshownPerAddress)
        makeWay(sameAddress);
    if (waiting_.size() >= kUnshownInAll) makeWay([](const Waiting&) { return true; });
    waiting_.push_back(Waiting{id, address, now});
    return out;
}

void LiveGate::shown(Id id) {
    gone(id);
}

void LiveGate::gone(Id id) {
    std::erase_if(waiting_, [id](const Waiting& w) { return w.id == id; });
}

std::vector<LiveGate::Id> LiveGate::overdue(double now) {
    std::vector<Id> out;
    // All wait equally long, so the first not yet due ends the search.
    while (!waiting_.empty() && now - waiting_.front().since >= kShowTokenSeconds) {
        out.push_back(waiting_.front().id);
        waiting_.pop_front();
    }
    return out;
}

double LiveGate::nextDeadline() const {
    return waiting_.empty() ? -1 : waiting_.front().since + kShowTokenSeconds;
}

}  // namespace ecm::ecmlog
