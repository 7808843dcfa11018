// Between the follower and the page's clients: each client has its own
// bounded queue of events, filled by the follower without ever waiting on a
// client (a client whose queue is full is dropped, and its stream ends), and
// emptied by the server's thread, which is woken (the client's `wake`) when
// there is something to take. A client that joins gets the drive so far
// first: its "drive" event, the rows of the window and the latest state.
// No I/O; safe to use from many threads.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ecm::ecmlog {

inline constexpr std::size_t kMostClients = 8;
// About three minutes of rows: a client further behind is dropped.
inline constexpr std::size_t kClientQueueEvents = 2000;
// The most rows a new client is sent: ten minutes at ecmlink's rate, and some.
// A served follow keeps only its window's worth (backlogFor), so a phone on
// Wi-Fi gets a quarter of a megabyte for two minutes rather than ten.
inline constexpr std::size_t kBacklogEvents = 8000;
std::size_t backlogFor(double windowSeconds);

class LiveClient {
  public:
    // What has come since the last call, at once: empty with nothing new;
    // none once the client is dropped or closed.
    std::optional<std::string> take();

  private:
    friend class LiveHub;
    void endLocked();
    std::mutex mutex_;
    std::deque<std::string> queue_;
    std::function<void()> wake_;  // called, under the client's lock, on news or its end
    bool ended_ = false;
};

class LiveHub {
  public:
    explicit LiveHub(std::size_t backlogEvents = kBacklogEvents) : backlogEvents_(backlogEvents) {}
    // A new client, or none when kMostClients are in. `wake` is called when
    // it has something to take or has ended; it must not wait.
    std::shared_ptr<LiveClient> join(std::function<void()> wake = {});
    void leave(const std::shared_ptr<LiveClient>& client);
    // A new drive: the backlog starts again from its "drive" event.
    void startDrive(std::string driveEvent);
    // A row or "off": to every client and the backlog.
    void publish(const std::string& event);
    // Now-and-then news (the state): to every client; only the latest is
    // kept, for the next to join.
    void broadcast(const std::string& event);
    // Ends every client's stream, for the server's stop.
    void closeAll();
    std::size_t clients() const;

  private:
    void sendLocked(const std::string& event);
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<LiveClient>> clients_;
    std::string driveEvent_;
    std::deque<std::string> backlog_;
    std::string latestNews_;
    std::size_t backlogEvents_;
    bool closed_ = false;
};

}  // namespace ecm::ecmlog
