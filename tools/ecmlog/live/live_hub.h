// Between the follower and the page's clients: each client has its own
// bounded queue of events, filled by the follower without ever waiting on a
// client (a client whose queue is full is dropped, and its stream ends), and
// emptied by the server's thread for that client. A client that joins gets
// the drive so far first: its "drive" event, the rows of the window and the
// latest state.
// No I/O; safe to use from many threads.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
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
    // What has come since the last call, waiting up to `seconds` for it: empty
    // after the wait with nothing; none once the client is dropped or closed.
    std::optional<std::string> next(double seconds);

  private:
    friend class LiveHub;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::string> queue_;
    bool ended_ = false;
};

class LiveHub {
  public:
    explicit LiveHub(std::size_t backlogEvents = kBacklogEvents) : backlogEvents_(backlogEvents) {}
    // A new client, or none when kMostClients are in.
    std::shared_ptr<LiveClient> join();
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
