/*
 * Copies each event into every client's queue, and keeps the drive event, a bounded backlog and
 * the latest news for those who join later. The hub's lock is taken before a client's, never
 * after; `take` needs only the client's. `wake` runs under both, so calling the hub or `take` from
 * it would deadlock.
 */
#include "live/live_hub.h"

#include <algorithm>

namespace ecm::ecmlog {

std::size_t backlogFor(double windowSeconds) {
    constexpr double kRowsASecond = 12;                      // ecmlink's 11.5, rounded up
    const double rows = windowSeconds * kRowsASecond + 100;  // and the "off" lines
    // Compared before the cast, so a huge window cannot overflow it: 120 s gives 1540 events, 700
    // s would give 8500 and gets 8000.
    return rows < static_cast<double>(kBacklogEvents) ? static_cast<std::size_t>(rows)
                                                      : kBacklogEvents;
}

std::optional<std::string> LiveClient::take() {
    std::lock_guard lock(mutex_);
    if (ended_) return std::nullopt;
    std::string out;
    for (const std::string& event : queue_) out += event;
    queue_.clear();
    return out;
}

void LiveClient::endLocked() {
    ended_ = true;
    if (wake_) wake_();
}

std::shared_ptr<LiveClient> LiveHub::join(std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    if (closed_ || clients_.size() >= kMostClients) return nullptr;
    auto client = std::make_shared<LiveClient>();
    client->wake_ = std::move(wake);
    // One string fills one queue slot, so a long backlog cannot reach the client's limit. The
    // hub's lock, held until the client is listed, keeps events from being missed or sent twice.
    std::string start = driveEvent_;
    for (const std::string& event : backlog_) start += event;
    start += latestNews_;
    if (!start.empty()) client->queue_.push_back(std::move(start));
    clients_.push_back(client);
    return client;
}

void LiveHub::leave(const std::shared_ptr<LiveClient>& client) {
    std::lock_guard lock(mutex_);
    // Leaving again after being dropped is harmless: nothing is found to erase.
    std::erase(clients_, client);
    std::lock_guard clientLock(client->mutex_);
    client->ended_ = true;  // its own leaving: nothing to wake
}

void LiveHub::startDrive(std::string driveEvent) {
    std::lock_guard lock(mutex_);
    driveEvent_ = std::move(driveEvent);
    backlog_.clear();
    sendLocked(driveEvent_);
}

void LiveHub::publish(const std::string& event) {
    std::lock_guard lock(mutex_);
    backlog_.push_back(event);
    if (backlog_.size() > backlogEvents_) backlog_.pop_front();
    sendLocked(event);
}

void LiveHub::broadcast(const std::string& event) {
    std::lock_guard lock(mutex_);
    // Kept out of the backlog, so frequent news pushes out no rows.
    latestNews_ = event;
    sendLocked(event);
}

void LiveHub::sendLocked(const std::string& event) {
    // A full queue is a client that cannot keep up: dropped, so it never
    // holds the follower or the others.
    std::erase_if(clients_, [&event](const std::shared_ptr<LiveClient>& client) {
        std::lock_guard clientLock(client->mutex_);
        if (client->queue_.size() >= kClientQueueEvents) {
            client->endLocked();
            return true;
        }
        client->queue_.push_back(event);
        if (client->wake_) client->wake_();
        return false;
    });
}

void LiveHub::closeAll() {
    std::lock_guard lock(mutex_);
    // Set under the lock, so no later `join` adds a client that nobody would end.
    closed_ = true;
    for (const auto& client : clients_) {
        std::lock_guard clientLock(client->mutex_);
        client->endLocked();
    }
    clients_.clear();
}

std::size_t LiveHub::clients() const {
    std::lock_guard lock(mutex_);
    return clients_.size();
}

}  // namespace ecm::ecmlog
