// A pseudo-terminal for the serial adapter tests: the test holds the master side
// and plays the ECM there; the adapter opens the slave path like a serial device.
// All waits are bounded polls, so a broken adapter fails a test instead of hanging it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace ecm::posix::testing {

inline constexpr int kGenerousMs = 5000;

class PtyPair {
  public:
    PtyPair() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0) throw std::runtime_error("posix_openpt failed");
        char name[128];
        if (grantpt(master_) != 0 || unlockpt(master_) != 0 ||
            ptsname_r(master_, name, sizeof name) != 0) {
            ::close(master_);
            throw std::runtime_error("cannot set up the pty slave");
        }
        slavePath_ = name;
    }
    ~PtyPair() { closeMaster(); }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    const std::string& slavePath() const { return slavePath_; }
    int master() const { return master_; }

    void closeMaster() {
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }

    // Writes every byte from the ECM's side.
    void send(const std::vector<std::uint8_t>& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno != EINTR) throw std::runtime_error("write to pty master failed");
            if (n > 0) done += static_cast<std::size_t>(n);
        }
    }

    // Up to `count` bytes the adapter sent, waiting at most kGenerousMs for each.
    std::vector<std::uint8_t> receive(std::size_t count) {
        std::vector<std::uint8_t> got;
        while (got.size() < count) {
            pollfd entry{master_, POLLIN, 0};
            if (poll(&entry, 1, kGenerousMs) <= 0) break;
            std::uint8_t chunk[4096];
            const ssize_t n = read(master_, chunk, std::min(sizeof chunk, count - got.size()));
            if (n <= 0) break;
            got.insert(got.end(), chunk, chunk + n);
        }
        return got;
    }

    // Everything the adapter has sent so far, without waiting.
    void drain() {
        std::uint8_t chunk[4096];
        pollfd entry{master_, POLLIN, 0};
        while (poll(&entry, 1, 0) > 0 && (entry.revents & POLLIN) != 0) {
            if (read(master_, chunk, sizeof chunk) <= 0) break;
        }
    }

  private:
    int master_ = -1;
    std::string slavePath_;
};

// A fake monotonic clock that tests move by hand.
struct ManualSeconds {
    double now = 0;
    auto source() {
        return [this] { return now; };
    }
};

}  // namespace ecm::posix::testing
