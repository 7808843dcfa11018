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
// rate sleeps with the port left out until the last of them is about to come,
// and then watches the port, whose wake-up count stands for the rest of the
// reply: one wake-up, within microseconds of the reply's end. A wait for fewer
// (the echo and the reply header, which nothing waits on) is counted in the
// program alone: a sleep for the time they take, then one read.
constexpr int kLeastBytesWatched = 8;
// The byte times before a reply's predicted end from which the port is watched:
// at most a byte or two then wakes the program before the last one.
constexpr double kWatchedTailBytes = 1.5;
// Added to a counted wait, so that the last byte is surely there at its end.
constexpr double kCountedMarginMs = 0.2;
// The watched part of a wait that the line ended sooner than this came faster
// than the line's rate: the reply was there before the port was watched.
constexpr double kFastLineMs = 0.2;
// A wait for the rest of a reply looks at the line this often (about eight
// byte times) where it must, and ends when nothing came in a whole slice: a
// reply that never started then costs a few empty checks more, not the time the
// whole reply would take. A USB adapter that delivers in bursts further
// apart only ends such waits early: they are then no silence (bytes came), and
// the reply is read as without the hint.
constexpr int kStallSliceMs = 10;

// The pause while `bytes` more bytes are expected: as long as they take on the
// line, plus the pause of an empty check.
double pauseFor(int waitMs, int bytes) {
    return waitMs + (bytes - 1) * kByteMs;
}

// poll() with a timeout in fractions of a millisecond (ppoll); negative waits
// for ever.
int pollFor(pollfd* entries, nfds_t count, double timeoutMs) {
    if (timeoutMs < 0) return ppoll(entries, count, nullptr, nullptr);
    const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double, std::milli>(timeoutMs));
    timespec limit{};
    limit.tv_sec = static_cast<time_t>(wait.count() / 1'000'000'000);
    limit.tv_nsec = static_cast<long>(wait.count() % 1'000'000'000);
    return ppoll(entries, count, &limit, nullptr);
}

double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

}  // namespace

PosixCheckPacer::PosixCheckPacer(PosixSerialPort& port, int waitMs, int keyboardFd,
                                 KeyReadiness* keys)
    : port_(port),
      waitMs_(waitMs),
      keyboardFd_(canTellOfKeys(keyboardFd) ? keyboardFd : -1),
      keys_(keys) {}

bool PosixCheckPacer::pollInputs(double timeoutMs, bool watchPort) {
    // poll() skips negative descriptors: a closed port or a missing pipe simply
    // does not take part.
    pollfd entries[] = {
        {watchPort ? port_.fd() : -1, POLLIN, 0},
        {keyboardFd_, POLLIN, 0},
        {stopSignalFd(), POLLIN, 0},
    };
    const int ready = pollFor(entries, 3, timeoutMs);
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
    if (portWasReady_) static_cast<void>(port_.fillFromLine());  // the check tells what came
    return true;
}

PauseEnd PosixCheckPacer::afterEmptyCheck() {
    portWasReady_ = false;
    const int bytes = port_.bytesExpected();
    if (bytes <= 0) {
        // Any byte ends the pause.
        static_cast<void>(port_.wakeAt(1));  // the count in effect: the one asked for
        return pollInputs(waitMs_, true) ? PauseEnd::CutShort : PauseEnd::Elapsed;
    }
    if (linePaced_ && bytes < kLeastBytesWatched) return countedWait(bytes);
    return watchedWait(bytes);
}

// A few bytes on a line at its rate: none of them had come at the check, so
// all have after the time they take. The port is left out and then read once;
// its wake-up count stays as the long waits set it.
PauseEnd PosixCheckPacer::countedWait(int bytes) {
    const double sleepMs =
        std::min(pauseFor(waitMs_, bytes),
                 std::max<double>(kEmptyCheckWait, bytes * kByteMs + kCountedMarginMs));
    if (pollInputs(sleepMs, false)) return PauseEnd::CutShort;
    return endOfWait();
}

// Bytes of the expected reply that came make the wait no silence; none at all
// is silence, and the rest of the reply is no longer expected.
// A reply that came in part looks stalled to the next wait.
PauseEnd PosixCheckPacer::endOfWait() {
    if (port_.fillFromLine()) {
        replyStalled_ = port_.bytesExpected() > 0;
        return PauseEnd::CutShort;
    }
    port_.endExpectation();
    replyStalled_ = false;
    return PauseEnd::Elapsed;
}

// The rest of a reply of `bytes`, watched on the port once it is about to be
// whole. On a line that runs at its rate the reply cannot be whole before most
// of its time has passed: the port is left out of that part of the wait (keys
// and stop signals still end it), so that the kernel does not wake the program
// at every byte only to find the reply not yet whole.
PauseEnd PosixCheckPacer::watchedWait(int bytes) {
    double timeoutMs = pauseFor(waitMs_, bytes);
    double unwatchedMs = linePaced_ ? (bytes - kWatchedTailBytes) * kByteMs : 0;
    const bool portLeftOut = unwatchedMs > 0;
    // Until the line has brought more than the request's own echo it is looked
    // at every slice, so an ECM that does not answer is soon silence. The reply
    // is then coming, and the rest of this part is one sleep: a reply that
    // stops midway is found at its end, no later than the whole reply would
    // have been there. The reply is coming when it has brought its header
    // already (nothing of the echo is still to come), unless the last wait
    // found it stopped midway.
    bool replyComing = port_.echoNotYetRead() == 0 && !replyStalled_;
    int queued = replyComing ? -1 : port_.queuedOnLine();
    while (unwatchedMs > 0) {
        const double slice =
            replyComing ? unwatchedMs : std::min<double>(unwatchedMs, kStallSliceMs);
        if (pollInputs(slice, false)) return PauseEnd::CutShort;
        unwatchedMs -= slice;
        timeoutMs -= slice;
        if (replyComing) break;
        if (lineStalled(queued)) return endOfWait();
        replyComing = queued > port_.echoNotYetRead();
    }
    // The bytes still to come, all unread on the line: none had come at the
    // check. A line a little late with its last byte still ends the wait there.
    const int wakeCount = port_.wakeAt(bytes);
    timeoutMs = std::max<double>(timeoutMs, waitMs_ + kStallSliceMs);
    const auto start = std::chrono::steady_clock::now();
    bool cutShort = false;
    for (;;) {
        const double slice = std::min<double>(timeoutMs, kStallSliceMs);
        cutShort = pollInputs(slice, true);
        timeoutMs -= slice;
        if (cutShort || portWasReady_ || timeoutMs <= 0) break;
        if (lineStalled(queued)) return endOfWait();
    }
    if (portWasReady_ && wakeCount == bytes) {
        // The reply came whole: how fast tells whether the line runs at its
        // rate (a simulator may send at once) and so whether to leave the port
        // out of the next wait.
        const double tookMs = msSince(start);
        linePaced_ = portLeftOut ? tookMs >= kFastLineMs : tookMs >= (bytes - 1) * kByteMs / 2;
        replyStalled_ = false;
    }
    if (cutShort) return PauseEnd::CutShort;
    // Part of the expected reply may have come without completing it: no silence.
    return endOfWait();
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

void PosixCheckPacer::waitForInput() {
    if (keys_ == nullptr || keys_->mayHaveKey || keyboardFd_ < 0) {
        static_cast<void>(afterEmptyCheck());  // either way, the wait is over
        return;
    }
    // Any byte, even one nobody expects, ends this wait.
    port_.endExpectation();
    static_cast<void>(port_.wakeAt(1));  // the count in effect: the one asked for
    double timeoutMs = -1;
    if (port_.fd() < 0) {
        timeoutMs = std::ceil(port_.secondsUntilReopen() * 1000);
        if (timeoutMs <= 0) timeoutMs = waitMs_;
    }
    if (stopSignalFd() < 0 && (timeoutMs < 0 || timeoutMs > kStopTickMs)) timeoutMs = kStopTickMs;
    static_cast<void>(pollInputs(timeoutMs, true));  // the caller looks at what came
}

}  // namespace ecm::posix
