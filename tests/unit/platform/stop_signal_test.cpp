#include "platform/linux/stop_signal.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

namespace ecm::posix {
namespace {

// Each case runs in a child process: the handlers and the recorded signal are
// process-wide and must not leak into the other tests.

bool readable(int fd) {
    pollfd entry{fd, POLLIN, 0};
    return poll(&entry, 1, 0) == 1 && (entry.revents & POLLIN) != 0;
}

void firstSignalIsRecordedAndWakesThePipe(int first, int second) {
    if (pendingStopSignal() != 0) _exit(2);
    installStopSignals();
    installStopSignals();  // a second call changes nothing
    if (stopSignalFd() < 0 || readable(stopSignalFd())) _exit(3);
    if (raise(first) != 0 || raise(second) != 0) _exit(4);
    if (pendingStopSignal() != first) _exit(5);
    if (!readable(stopSignalFd())) _exit(6);
    _exit(0);
}

TEST(StopSignalDeathTest, FirstSignalIsRecordedAndWakesThePipe) {
    const int pairs[][2] = {{SIGINT, SIGTERM}, {SIGTERM, SIGHUP}, {SIGHUP, SIGINT}};
    for (const auto& pair : pairs) {
        EXPECT_EXIT(firstSignalIsRecordedAndWakesThePipe(pair[0], pair[1]),
                    ::testing::ExitedWithCode(0), "")
            << "first " << pair[0] << ", then " << pair[1];
    }
}

void handlersInterruptWaitsAndBrokenPipesAreIgnored() {
    installStopSignals();
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction action {};
        if (sigaction(signal, nullptr, &action) != 0) _exit(2);
        if (action.sa_handler == SIG_DFL || action.sa_handler == SIG_IGN) _exit(3);
        if ((action.sa_flags & SA_RESTART) != 0) _exit(4);
    }
    int fds[2];
    if (pipe(fds) != 0) _exit(5);
    close(fds[0]);
    const char byte = 0;
    // Without SIGPIPE ignored, this write would end the process.
    if (write(fds[1], &byte, 1) != -1 || errno != EPIPE) _exit(6);
    _exit(0);
}

TEST(StopSignalDeathTest, HandlersInterruptWaitsAndBrokenPipesAreIgnored) {
    EXPECT_EXIT(handlersInterruptWaitsAndBrokenPipesAreIgnored(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace ecm::posix
