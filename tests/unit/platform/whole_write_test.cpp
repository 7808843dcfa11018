#include "platform/linux/whole_write.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "platform/linux/stop_signal.h"

namespace ecm::posix {
namespace {

// Each case runs in a child process: the stop signals' handlers are
// process-wide and must not reach the other tests. A child that finds a fault
// says which on standard error and exits with 1.

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "%s\n", why.c_str());
    _exit(1);
}

// Many times what a pipe holds, and no two neighbouring bytes alike, so a
// byte lost or sent twice shows.
std::string patternedText() {
    std::string text(1u << 20, '\0');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i % 251);
    return text;
}

// Signals that reach the writer between two reads of the pipe.
constexpr long kSignalsPerRead = 64;

// The program's own handlers (no SA_RESTART), a storm of stop signals at the
// writing thread, and a full pipe that the reader empties a page at a time,
// only after more signals were sent: each write blocks and is cut off, before
// a byte went (EINTR) and part-way (a short count), over and over. Every byte
// arrives, once, in order.
void everyByteArrivesThroughAStormOfSignals() {
    installStopSignals();
    int fds[2];
    if (pipe(fds) != 0) fail(std::string("pipe: ") + std::strerror(errno));
    const std::string text = patternedText();
    std::atomic<bool> written{false};
    std::atomic<long> sent{0};
    std::string received;
    std::thread reader([&] {
        char page[4096];
        for (long seen = 0;; seen = sent) {
            while (sent - seen < kSignalsPerRead && !written) std::this_thread::yield();
            const ssize_t count = read(fds[0], page, sizeof page);
            if (count <= 0 && !(count < 0 && errno == EINTR)) return;
            if (count > 0) received.append(page, static_cast<std::size_t>(count));
        }
    });
    const pthread_t writer = pthread_self();
    std::thread storm([&] {
        const int signals[] = {SIGUSR1, SIGALRM, SIGTERM};
        for (std::size_t i = 0; !written; ++i)
            if (pthread_kill(writer, signals[i % std::size(signals)]) == 0) ++sent;
    });
    const Status outcome = writeWhole(fds[1], text);
    written = true;
    storm.join();
    if (close(fds[1]) != 0) fail(std::string("close: ") + std::strerror(errno));
    reader.join();
    if (!outcome) fail("writeWhole: " + outcome.problem());
    if (received.size() != text.size())
        fail(std::to_string(received.size()) + " of " + std::to_string(text.size()) +
             " bytes came");
    if (received != text) fail("the bytes came out of order");
    if (pendingStopSignal() == 0) fail("no signal reached the handlers");
    _exit(0);
}

TEST(WholeWriteDeathTest, EveryByteArrivesThroughAStormOfSignals) {
    EXPECT_EXIT(everyByteArrivesThroughAStormOfSignals(), ::testing::ExitedWithCode(0), "");
}

// A failure that is no signal ends the write at once with its errno: a reader
// that went away (SIGPIPE ignored, as the program has it) gives EPIPE, not a
// loop that never ends.
void aReaderThatWentAwayIsAFailure() {
    installStopSignals();
    int fds[2];
    if (pipe(fds) != 0) fail(std::string("pipe: ") + std::strerror(errno));
    if (close(fds[0]) != 0) fail(std::string("close: ") + std::strerror(errno));
    const Status outcome = writeWhole(fds[1], "Log file: ECMLOG.CSV, 3 rows written\n");
    if (outcome.code() != EPIPE)
        fail("writeWhole: " + (outcome ? "no failure" : outcome.problem()));
    if (outcome.problem() != std::strerror(EPIPE)) fail("writeWhole told: " + outcome.problem());
    _exit(0);
}

TEST(WholeWriteDeathTest, AReaderThatWentAwayIsAFailure) {
    EXPECT_EXIT(aReaderThatWentAwayIsAFailure(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace ecm::posix
