#include "platform/linux/check_pacer.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>

#include "platform/linux/stop_signal.h"

namespace ecm::posix {
namespace {

// A terminal or a pipe becomes readable when a key arrives. /dev/null and plain
// files are always readable: waiting on them would end every wait at once and
// turn the 200-check limit into microseconds, so they are left out.
bool canTellOfKeys(int fd) {
    if (fd < 0) return false;
    if (isatty(fd) == 1) return true;
    struct stat info {};
    if (fstat(fd, &info) != 0) return false;  // EBADF: no standard input at all
    return S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode);
}

constexpr short kGone = POLLHUP | POLLERR | POLLNVAL;
// Without the stop pipe a signal that lands just before poll() would go unseen;
// waits for input are then cut into ticks of this length.
constexpr int kStopTickMs = 100;

// A wait for at least this many bytes of a reply on a line that runs at its
// rate leaves the port out for this share of the time they take.
constexpr int kLeastBytesUnwatched = 8;
constexpr double kUnwatchedShare = 0.9;
// After that share, the rest of a reply takes at least a byte time: a reply
// found whole sooner than this came faster than the line's rate.
constexpr double kFastLineMs = 0.5;
// A wait for the rest of a reply looks at the line this often (about eight
// byte times) where it must, and ends when nothing came in a whole slice: a
// reply that never started then costs a few empty checks more, not the time the
// whole reply would take. A USB adapter that delivers in bursts further
// apart only ends such waits early: they are then no silence (bytes came), and
// the reply is read as without the hint.
constexpr int kStallSliceMs = 10;

// The pause while `bytes` more bytes are expected: as long as they take on the
// line, plus the pause of an empty check.
int pauseFor(int waitMs, int bytes) {
    const double ms = waitMs + std::ceil((bytes - 1) * kByteMs);
    return ms < INT_MAX ? static_cast<int>(ms) : INT_MAX;
}

}  // namespace

PosixCheckPacer::PosixCheckPacer(PosixSerialPort& port, int waitMs, int keyboardFd,
                                 KeyReadiness* keys)
    : port_(port),
      waitMs_(waitMs),
      keyboardFd_(canTellOfKeys(keyboardFd) ? keyboardFd : -1),
      keys_(keys) {}

bool PosixCheckPacer::pollInputs(int timeoutMs, bool watchPort) {
    // poll() skips negative descriptors: a closed port or a missing pipe simply
    // does not take part.
    pollfd entries[] = {
        {watchPort ? port_.fd() : -1, POLLIN, 0},
        {keyboardFd_, POLLIN, 0},
        {stopSignalFd(), POLLIN, 0},
    };
    const int ready = poll(entries, 3, timeoutMs);
    if (ready == 0) {
        if (keys_ != nullptr && keyboardFd_ < 0) keys_->mayHaveKey = true;
        return false;
    }
    // EINTR: a signal arrived (a resize among them), which is a reason to look
    // again at once. poll() has no other failure with these arguments.
    if (ready < 0) {
        if (keys_ != nullptr) keys_->mayHaveKey = true;
        return true;
    }
    // A hung-up terminal stays readable for ever; stop waiting on it. (A hung-up
    // port is closed by its own next check.)
    if ((entries[1].revents & kGone) != 0) keyboardFd_ = -1;
    if (keys_ != nullptr && (entries[1].revents != 0 || keyboardFd_ < 0)) keys_->mayHaveKey = true;
    // The bytes go into the port's buffer now; the check that follows finds them there.
    portWasReady_ = entries[0].revents != 0;
    if (portWasReady_) static_cast<void>(port_.fillFromLine());
    return true;
}

PauseEnd PosixCheckPacer::afterEmptyCheck() {
    const int bytes = port_.prepareWait();
    portWasReady_ = false;
    if (bytes <= 1) return pollInputs(waitMs_, true) ? PauseEnd::CutShort : PauseEnd::Elapsed;
    int timeoutMs = pauseFor(waitMs_, bytes);
    // On a line that runs at its rate, the rest of a reply cannot all be there
    // before most of its time has passed: the port is left out of that part of
    // the wait (keys and stop signals still end it), so that the kernel does not
    // wake the program at every byte only to find the reply not yet whole.
    int unwatchedMs = 0;
    if (linePaced_ && bytes >= kLeastBytesUnwatched) {
        unwatchedMs = static_cast<int>((bytes - 1) * kByteMs * kUnwatchedShare);
        if (unwatchedMs >= timeoutMs) unwatchedMs = 0;
    }
    const bool portLeftOut = unwatchedMs > 0;
    int queued = port_.queuedOnLine();
    // The line is looked at every slice until it brings more than the
    // request's own echo, so an ECM that does not answer is soon silence. The
    // reply is then coming, and the rest of this part is one sleep: a reply
    // that stops midway is found at its end, no later than the whole reply
    // would have been there.
    bool replyComing = false;
    while (unwatchedMs > 0) {
        const int slice = replyComing ? unwatchedMs : std::min(unwatchedMs, kStallSliceMs);
        if (pollInputs(slice, false)) return PauseEnd::CutShort;
        unwatchedMs -= slice;
        timeoutMs -= slice;
        if (lineStalled(queued)) return endOfStalledWait();
        replyComing = queued > port_.echoNotYetRead();
    }
    const auto start = std::chrono::steady_clock::now();
    bool cutShort = false;
    for (;;) {
        const int slice = std::min(timeoutMs, kStallSliceMs);
        cutShort = pollInputs(slice, true);
        timeoutMs -= slice;
        if (cutShort || portWasReady_ || timeoutMs <= 0) break;
        if (lineStalled(queued)) return endOfStalledWait();
    }
    if (portWasReady_) {
        // The reply came whole: how fast tells whether the line runs at its
        // rate (a simulator may send at once) and so whether to leave the port
        // out of the next wait.
        const double tookMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        linePaced_ = portLeftOut ? tookMs >= kFastLineMs : tookMs >= (bytes - 1) * kByteMs / 2;
    }
    if (cutShort) return PauseEnd::CutShort;
    // Part of the expected reply may have come without completing it: no silence.
    if (port_.fillFromLine()) return PauseEnd::CutShort;
    port_.endExpectation();
    return PauseEnd::Elapsed;
}

// Whether no byte came since the last look (`queued` then held what was
// queued on the line; it is brought up to date). A line that cannot tell is
// never taken for stalled.
bool PosixCheckPacer::lineStalled(int& queued) {
    const int now = port_.queuedOnLine();
    const bool stalled = now >= 0 && now == queued;
    queued = now;
    return stalled;
}

// Bytes of the reply that came before it stopped make the wait no silence;
// none at all is silence, and the rest of the reply is no longer expected.
PauseEnd PosixCheckPacer::endOfStalledWait() {
    if (port_.fillFromLine()) return PauseEnd::CutShort;
    port_.endExpectation();
    return PauseEnd::Elapsed;
}

void PosixCheckPacer::waitForInput() {
    if (keys_ == nullptr || keys_->mayHaveKey || keyboardFd_ < 0) {
        static_cast<void>(afterEmptyCheck());
        return;
    }
    // Any byte, even one nobody expects, ends this wait.
    port_.endExpectation();
    static_cast<void>(port_.prepareWait());
    int timeoutMs = -1;
    if (port_.fd() < 0) {
        timeoutMs = static_cast<int>(std::ceil(port_.secondsUntilReopen() * 1000));
        if (timeoutMs <= 0) timeoutMs = waitMs_;
    }
    if (stopSignalFd() < 0 && (timeoutMs < 0 || timeoutMs > kStopTickMs)) timeoutMs = kStopTickMs;
    static_cast<void>(pollInputs(timeoutMs, true));
}

}  // namespace ecm::posix
