#include "posix_run.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <iostream>

namespace ecm::sim {

namespace {

constexpr std::int64_t kNsPerSecond = 1'000'000'000;
constexpr std::int64_t kDrainWaitNs = 2 * kNsPerSecond;  // for the monitor to read the last reply
constexpr std::int64_t kDrainSettleNs = 100'000'000;
constexpr std::int64_t kDrainCheckNs = 1'000'000;
// A timer wakes a few tens of microseconds late, and the last byte of an
// exchange ends it: were it late, every exchange would be longer than its
// bytes. The stretch before that byte is spent looking at the line without
// sleeping, so it leaves on time (about 0.2 % of a core at the poll rate).
constexpr std::int64_t kAwakeBeforeLastByteNs = 200'000;

// What failed and errno's reason, with errno as the code.
Failure failure(const std::string& what) {
    const int code = errno;
    return Failure{what + ": " + std::strerror(code), code};
}

timespec toTimespec(std::int64_t ns) {
    return {static_cast<time_t>(ns / kNsPerSecond), static_cast<long>(ns % kNsPerSecond)};
}

struct LoopState {
    bool stop = false;
    bool writeBlocked = false;  // the line took nothing last time: wait for POLLOUT
};

// After an exchange's last byte went out (or a request that gets none ended),
// the figures go to the stats writer, whose thread puts them in the file:
// the loop is back on the line at once, so the next request never waits.
void handOverStatsIfDue(SimCore& core, StatsWriter& stats) {
    if (!core.statsDue) return;
    stats.post(core.stats);
    core.statsDue = false;
}

// Writes what is due.
Status sendDue(SimCore& core, const Line& line, StatsWriter& stats, LoopState& state) {
    const std::vector<std::uint8_t> due = dueOutput(core, monotonicNs());
    if (due.empty()) return {};
    const ssize_t n = write(line.fd, due.data(), due.size());
    if (n < 0) {
        if (errno == EAGAIN || errno == EINTR) {
            state.writeBlocked = errno == EAGAIN;
            return {};
        }
        return failure("writing to " + line.path);
    }
    state.writeBlocked = static_cast<std::size_t>(n) < due.size();
    markSent(core, static_cast<std::size_t>(n));
    handOverStatsIfDue(core, stats);
    return {};
}

Status receive(SimCore& core, const Line& line) {
    std::array<std::uint8_t, 512> buffer{};
    const ssize_t n = read(line.fd, buffer.data(), buffer.size());
    if (n < 0) {
        if (errno == EAGAIN || errno == EINTR) return {};
        return failure("reading from " + line.path);
    }
    if (n == 0) {
        // A tty only reads end-of-file after a hangup; spinning on it helps nobody.
        return Failure{"the line " + line.path + " hung up"};
    }
    const std::int64_t now = monotonicNs();
    for (ssize_t i = 0; i < n; ++i) receiveByte(core, buffer[static_cast<std::size_t>(i)], now);
    return {};
}

Status takeSignal(int signalFd, LoopState& state) {
    signalfd_siginfo info{};
    const ssize_t n = read(signalFd, &info, sizeof info);
    if (n < 0 && errno != EAGAIN && errno != EINTR) return failure("reading the stop signal");
    state.stop = state.stop || n == static_cast<ssize_t>(sizeof info);
    return {};
}

// One wait: until input, a signal, or the next deadline.
Status waitOnce(SimCore& core, const Line& line, int signalFd, LoopState& state) {
    std::array<pollfd, 2> fds{
        {{line.fd, static_cast<short>(POLLIN | (state.writeBlocked ? POLLOUT : 0)), 0},
         {signalFd, POLLIN, 0}}};
    // While the line takes nothing, only POLLOUT (or input) can help.
    std::optional<std::int64_t> wake = state.writeBlocked ? std::nullopt : nextWakeNs(core);
    if (wake && nextByteEndsExchange(core)) *wake -= kAwakeBeforeLastByteNs;
    timespec timeout{};
    if (wake) timeout = toTimespec(std::max<std::int64_t>(0, *wake - monotonicNs()));
    const int ready = ppoll(fds.data(), fds.size(), wake ? &timeout : nullptr, nullptr);
    if (ready < 0) {
        if (errno == EINTR) return {};
        return failure("waiting for the line");
    }
    if (fds[1].revents & POLLIN) {
        if (Status taken = takeSignal(signalFd, state); !taken) return taken;
    }
    if (fds[0].revents & (POLLERR | POLLNVAL)) return Failure{"the line " + line.path + " failed"};
    if (fds[0].revents & POLLOUT) state.writeBlocked = false;
    if (fds[0].revents & (POLLIN | POLLHUP)) return receive(core, line);
    return {};
}

// After the last request: give the monitor a moment to read what was sent,
// since closing a pty master discards unread bytes. The kernel moves written
// bytes to the slave's input queue in deferred work, so an empty queue only
// counts once that work has surely run. Bounded; a stop signal cuts it short.
void drainForMonitor(const Line& line, int signalFd, LoopState& state) {
    const std::int64_t settledAt = monotonicNs() + kDrainSettleNs;
    const std::int64_t giveUpAt = monotonicNs() + kDrainWaitNs;
    while (!state.stop && monotonicNs() < giveUpAt) {
        if (monotonicNs() >= settledAt && unreadByMonitor(line) == 0) return;
        pollfd fd{signalFd, POLLIN, 0};
        const timespec pause = toTimespec(kDrainCheckNs);
        // A failing signal read only ends the wait early.
        if (ppoll(&fd, 1, &pause, nullptr) > 0 && !takeSignal(signalFd, state)) return;
    }
}

}  // namespace

std::int64_t monotonicNs() {
    timespec ts{};
    // CLOCK_MONOTONIC cannot fail with a valid pointer; checked all the same.
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return 0;
    return static_cast<std::int64_t>(ts.tv_sec) * kNsPerSecond + ts.tv_nsec;
}

Status openStopSignals(int& signalFd) {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, sig);
    if (sigprocmask(SIG_BLOCK, &set, nullptr) != 0) return failure("cannot block the stop signals");
    signalFd = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (signalFd < 0) return failure("cannot watch the stop signals");
    return {};
}

Status closeStopSignals(int signalFd) {
    if (close(signalFd) == 0) return {};
    return failure("closing the stop-signal watch");
}

Status runSimulator(SimCore& core, const Line& line, const RunSettings& settings, int signalFd,
                    StatsWriter& stats) {
    // Byte times are 1.2 ms; the default 50 us timer slack would be a visible
    // share of that. A refusal only costs some jitter.
    if (prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) != 0) {
        std::cerr << "ecmsim: " << failure("timer slack unchanged").problem << "\n";
    }
    LoopState state;
    stats.post(core.stats);
    while (!state.stop) {
        chatterTick(core, monotonicNs());
        if (!state.writeBlocked) {
            if (Status sent = sendDue(core, line, stats, state); !sent) return sent;
        }
        if (settings.polls > 0 && core.requestsHandled >= settings.polls && !outputPending(core)) {
            drainForMonitor(line, signalFd, state);
            break;
        }
        if (Status waited = waitOnce(core, line, signalFd, state); !waited) return waited;
        handOverStatsIfDue(core, stats);  // a request that got no byte back
    }
    return {};
}

}  // namespace ecm::sim
