/*
 * Queues connections that have not shown the token, oldest first, and returns the ids it drops.
 * Times passed to admit must not go backwards, as overdue and nextDeadline start from the front.
 */
#include "live_gate.h"

#include <algorithm>

namespace ecm::ecmlog {

std::vector<LiveGate::Id> LiveGate::admit(Id id, const std::string& address, double now) {
    std::vector<Id> out;
    const auto sameAddress = [&address](const Waiting& w) { return w.address == address; };
    // Dropping this address's own oldest first frees a place, so a full queue does not also cost
    // another address its connection.
    if (static_cast<std::size_t>(std::count_if(waiting_.begin(), waiting_.end(), sameAddress)) >=
        kUnshownPerAddress) {
        const auto oldest = std::find_if(waiting_.begin(), waiting_.end(), sameAddress);
        out.push_back(oldest->id);
        waiting_.erase(oldest);
    }
    if (waiting_.size() >= kUnshownInAll) {
        out.push_back(waiting_.front().id);
        waiting_.pop_front();
    }
    waiting_.push_back(Waiting{id, address, now});
    return out;
}

void LiveGate::shown(Id id) {
    gone(id);
}

// An id already dropped by admit or overdue matches nothing and changes nothing.
void LiveGate::gone(Id id) {
    std::erase_if(waiting_, [id](const Waiting& w) { return w.id == id; });
}

std::vector<LiveGate::Id> LiveGate::overdue(double now) {
    std::vector<Id> out;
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
