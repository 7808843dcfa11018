// The handler may only touch async-signal-safe things: a sig_atomic_t and
// write(2) on a non-blocking pipe, with errno saved around it. Everything else
// (reading the pipe, turning the signal into a Stop key) happens in the loops.
#include "platform/linux/stop_signal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace ecm::posix {
namespace {

volatile std::sig_atomic_t firstStopSignal = 0;
// Set once, normally before any handler is installed; the handler only reads.
volatile std::sig_atomic_t wakeReadFd = -1;
volatile std::sig_atomic_t wakeWriteFd = -1;
bool installed = false;

// Every signal whose default action would end the program without its closing
// steps (the terminal left raw, the port held) and that a user or a script may
// send: each ends it in order instead.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM};

extern "C" void onStopSignal(int signal) {
    const int savedErrno = errno;
    if (firstStopSignal == 0) firstStopSignal = signal;
    const char byte = 1;
    if (wakeWriteFd >= 0) {
        // EAGAIN (pipe full) is harmless: the pipe is readable already. No other
        // error can be handled inside a handler; the recorded signal still counts.
        const ssize_t written = write(wakeWriteFd, &byte, 1);
        static_cast<void>(written);
    }
    errno = savedErrno;
}

volatile std::sig_atomic_t suspendAsked = 0;

// Ctrl-Z: recorded and the waits woken, like a stop signal; the terminal then
// gives itself back and stops the program outside the handler.
extern "C" void onSuspendSignal(int) {
    const int savedErrno = errno;
    suspendAsked = 1;
    const char byte = 1;
    if (wakeWriteFd >= 0) {
        const ssize_t written = write(wakeWriteFd, &byte, 1);
        static_cast<void>(written);  // as in the stop handler: the recorded request still counts
    }
    errno = savedErrno;
}

bool installSuspendHandler() {
    struct sigaction action {};
    action.sa_handler = onSuspendSignal;
    action.sa_flags = 0;
    sigemptyset(&action.sa_mask);
    return sigaction(SIGTSTP, &action, nullptr) == 0;
}

bool openWakePipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    wakeReadFd = fds[0];
    wakeWriteFd = fds[1];
    return true;
}

bool installHandler(int signal) {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    // No SA_RESTART: a poll() or read() in progress returns EINTR so its loop
    // looks at the signal at once. The other stop signals wait meanwhile.
    action.sa_flags = 0;
    sigemptyset(&action.sa_mask);
    for (int other : kStopSignals) sigaddset(&action.sa_mask, other);
    return sigaction(signal, &action, nullptr) == 0;
}

bool ignore(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    return sigaction(signal, &action, nullptr) == 0;
}

}  // namespace

void installStopSignals() {
    if (installed) return;
    // Without the pipe (no file descriptors left) the signal is still recorded;
    // waits then notice it at their next timeout instead of at once (poll()
    // skips a negative fd). A later call tries again.
    const bool piped = wakeReadFd >= 0 || openWakePipe();
    // sigaction fails only for an invalid signal number or action, neither of
    // which can happen with these constants; a failure leaves that signal with
    // its default action and a later call tries again.
    bool all = true;
    for (int signal : kStopSignals) all = installHandler(signal) && all;
    // A write to a closed pipe then fails with EPIPE, and one beyond the
    // file-size limit with EFBIG, instead of ending the program unannounced:
    // the failed write is reported like any other.
    const bool ignored = ignore(SIGPIPE) && ignore(SIGXFSZ);
    // Installed before the terminal is set up, so curses leaves SIGTSTP alone:
    // its own handling ignores the signal while it writes, and a Ctrl-Z typed
    // then would be lost.
    const bool suspends = installSuspendHandler();
    installed = piped && all && ignored && suspends;
}

bool takeSuspendRequest() {
    if (suspendAsked == 0) return false;
    suspendAsked = 0;
    // Empty the pipe, or every later wait would end at once. A stop signal's
    // byte may go with it: its number is recorded, and callers look at it next.
    char bytes[64];
    if (wakeReadFd >= 0) {
        while (read(wakeReadFd, bytes, sizeof bytes) > 0) {
        }
    }
    return true;
}

void stopAsAsked() {
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    static_cast<void>(sigaction(SIGTSTP, &standard, nullptr));  // fails only for a bad signal
    // Stops here where the shell has job control; where it has none (an orphaned
    // process group) the kernel drops the signal and this returns at once.
    static_cast<void>(raise(SIGTSTP));
    static_cast<void>(installSuspendHandler());  // as sigaction above: cannot fail here
}

int pendingStopSignal() {
    return firstStopSignal;
}

int stopSignalFd() {
    return wakeReadFd;
}

}  // namespace ecm::posix
