#include "platform/linux/check_pacer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fakes/succeeded.h"
#include "platform/linux/stop_signal.h"
#include "unit/platform/pty_pair.h"

namespace ecm::posix {
namespace {

using testing::PtyPair;

// Far longer than any test may take: if the pacer waited it out, the bounded
// wait below would notice. The real wait is kEmptyCheckWait.
constexpr int kVeryLongWaitMs = 600'000;
constexpr auto kGenerous = std::chrono::seconds(10);

// A pipe standing for the keyboard.
struct Pipe {
    int readEnd = -1;
    int writeEnd = -1;
    Pipe() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) == 0) {
            readEnd = fds[0];
            writeEnd = fds[1];
        }
    }
    ~Pipe() {
        if (readEnd >= 0) close(readEnd);
        if (writeEnd >= 0) close(writeEnd);
    }
    bool press() {
        const char key = 'q';
        return write(writeEnd, &key, 1) == 1;
    }
};

// Runs one wait on another thread; how it ended, when it ended by itself
// within the generous bound. If not, `release` ends it so the thread can be
// joined, and nothing is given.
template <typename Release>
std::optional<PauseEnd> endingByItself(PosixCheckPacer& pacer, Release release) {
    auto wait = std::async(std::launch::async, [&] { return pacer.afterEmptyCheck(); });
    const bool ended = wait.wait_for(kGenerous) == std::future_status::ready;
    if (!ended) release();
    const PauseEnd end = wait.get();
    return ended ? std::optional(end) : std::nullopt;
}

// Whether the wait ended by itself and said it was cut short.
template <typename Release>
bool endsByItselfWith(PosixCheckPacer& pacer, Release release) {
    return endingByItself(pacer, release) == PauseEnd::CutShort;
}

class CheckPacerTest : public ::testing::Test {
  protected:
    PtyPair pty;
    PosixSerialPort port{pty.slavePath()};
    Pipe keyboard;

    void SetUp() override {
        ASSERT_GE(keyboard.readEnd, 0);
        ASSERT_TRUE(fake::succeeded(port.openPort()));
    }
};

TEST_F(CheckPacerTest, ByteOnTheLineEndsTheWait) {
    PosixCheckPacer pacer(port, kVeryLongWaitMs, keyboard.readEnd);
    pty.send({0x80});
    EXPECT_TRUE(endsByItselfWith(pacer, [&] { keyboard.press(); }));
    ASSERT_TRUE(port.bytesWaiting());
    EXPECT_EQ(port.readByte(), 0x80);
}

TEST_F(CheckPacerTest, KeyEndsTheWait) {
    PosixCheckPacer pacer(port, kVeryLongWaitMs, keyboard.readEnd);
    ASSERT_TRUE(keyboard.press());
    EXPECT_TRUE(endsByItselfWith(pacer, [&] { pty.send({0x01}); }));
    EXPECT_FALSE(port.bytesWaiting());
}

TEST_F(CheckPacerTest, ClosedPortIsLeftOutOfTheWait) {
    port.closePort();
    PosixCheckPacer pacer(port, kVeryLongWaitMs, keyboard.readEnd);
    ASSERT_TRUE(keyboard.press());
    EXPECT_TRUE(endsByItselfWith(pacer, [] {}));
}

TEST_F(CheckPacerTest, AlwaysReadableInputIsNoKeyboard) {
    // /dev/null is always readable; waiting on it would end every wait at once.
    const int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(devNull, 0);
    PosixCheckPacer pacer(port, kVeryLongWaitMs, devNull);
    auto wait = std::async(std::launch::async, [&] { return pacer.afterEmptyCheck(); });
    // Still waiting a moment later: only a byte on the line ends it.
    const bool endedEarly =
        wait.wait_for(std::chrono::milliseconds(200)) == std::future_status::ready;
    pty.send({0x02});
    const bool endedByByte = wait.wait_for(kGenerous) == std::future_status::ready;
    if (!endedByByte) port.closePort();  // cannot happen unless the pacer is broken
    wait.get();
    close(devNull);
    EXPECT_FALSE(endedEarly);
    EXPECT_TRUE(endedByByte);
}

TEST_F(CheckPacerTest, ShortWaitReturnsWithNothingWaiting) {
    PosixCheckPacer pacer(port, kEmptyCheckWait, keyboard.readEnd);
    // Nothing came: each pause ran its whole time, which is silence on the line.
    for (int check = 0; check < 10; ++check) EXPECT_EQ(pacer.afterEmptyCheck(), PauseEnd::Elapsed);
    EXPECT_FALSE(port.bytesWaiting());
    EXPECT_EQ(kEmptyCheckWait, 2);
}

// The port and pacer as the program has them: the pacer tells the terminal
// (here: the test) whether a key may be waiting.
class ReplyWaitTest : public ::testing::Test {
  protected:
    PtyPair pty;
    PosixSerialPort port{pty.slavePath()};
    Pipe keyboard;
    KeyReadiness keys;

    void SetUp() override {
        ASSERT_GE(keyboard.readEnd, 0);
        ASSERT_TRUE(fake::succeeded(port.openPort()));
    }

    std::vector<std::uint8_t> takeAll() {
        std::vector<std::uint8_t> got;
        while (port.bytesWaiting()) got.push_back(port.readByte());
        return got;
    }

    // Slower than the line, so the pacer takes it for a line at its rate.
    std::future<void> sendPaced(std::vector<std::uint8_t> bytes) {
        return std::async(std::launch::async, [this, bytes] {
            for (const std::uint8_t byte : bytes) {
                pty.send({byte});
                std::this_thread::sleep_for(std::chrono::microseconds(1300));
            }
        });
    }
};

// With a reply expected, the wait ends when it is whole, and its bytes come in
// order. (That bytes which keep coming do not end it sooner is a matter of
// wake-ups, which bench_wire counts as context switches per poll.)
TEST_F(ReplyWaitTest, ExpectedReplyEndsTheWaitWhenWhole) {
    PosixCheckPacer pacer(port, kVeryLongWaitMs, keyboard.readEnd, &keys);
    port.expectBytes(3);
    auto wait = std::async(std::launch::async, [&] { return pacer.afterEmptyCheck(); });
    pty.send({0x80, 0x95, 0x01});
    const bool endedWhole = wait.wait_for(kGenerous) == std::future_status::ready;
    if (!endedWhole) keyboard.press();
    EXPECT_EQ(wait.get(), PauseEnd::CutShort);
    EXPECT_TRUE(endedWhole);
    EXPECT_EQ(takeAll(), (std::vector<std::uint8_t>{0x80, 0x95, 0x01}));
}

// A whole poll's reply (71 bytes, more than the tty hands over in one read) is
// in hand after one wake-up: the port does not need another check for its end.
TEST_F(ReplyWaitTest, WholeLongReplyIsInHandAfterOneWait) {
    PosixCheckPacer pacer(port, kVeryLongWaitMs, keyboard.readEnd, &keys);
    std::vector<std::uint8_t> reply(71);
    for (std::size_t i = 0; i < reply.size(); ++i) reply[i] = static_cast<std::uint8_t>(i + 1);
    port.expectBytes(static_cast<int>(reply.size()));
    auto wait = std::async(std::launch::async, [&] { return pacer.afterEmptyCheck(); });
    pty.send(reply);
    const bool endedWhole = wait.wait_for(kGenerous) == std::future_status::ready;
    if (!endedWhole) keyboard.press();
    ASSERT_TRUE(endedWhole);
    wait.get();
    std::vector<std::uint8_t> got;
    ASSERT_TRUE(port.bytesWaiting());
    while (port.bytesInHand()) got.push_back(port.readByte());
    EXPECT_EQ(got, reply);
}

// A reply that stops, or never starts, does not hold the wait for the time the
// whole reply would take (here: for ever): it ends once the line has brought
// nothing for a while. Bytes that came make it no silence; none at all is
// silence, and the rest is no longer expected.
TEST_F(ReplyWaitTest, AReplyThatStopsEndsTheWait) {
    PosixCheckPacer pacer(port, kVeryLongWaitMs, keyboard.readEnd, &keys);
    port.expectBytes(50);
    pty.send({0x80, 0x95});
    EXPECT_TRUE(endsByItselfWith(pacer, [&] { keyboard.press(); }));
    EXPECT_EQ(takeAll(), (std::vector<std::uint8_t>{0x80, 0x95}));

    port.expectBytes(50);
    EXPECT_EQ(endingByItself(pacer, [&] { keyboard.press(); }), PauseEnd::Elapsed);
    EXPECT_FALSE(port.bytesWaiting());
}

// On a line that runs at its rate the pacer sleeps through most of a reply
// without watching the port. A reply that stops midway there, or never starts,
// still ends the wait: the bytes that came are no silence, none at all is.
TEST_F(ReplyWaitTest, OnAPacedLineAReplyThatStopsOrNeverStartsEndsTheWait) {
    PosixCheckPacer pacer(port, kVeryLongWaitMs, keyboard.readEnd, &keys);
    // A sender held up by a busy machine may end a wait early; its bytes are
    // all taken before the next case.
    const auto takeSent = [&](std::size_t count) {
        std::vector<std::uint8_t> got;
        for (int tries = 0; tries < 1000 && got.size() < count; ++tries) {
            const std::vector<std::uint8_t> more = takeAll();
            got.insert(got.end(), more.begin(), more.end());
            if (got.size() < count) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return got;
    };
    port.expectBytes(10);
    auto whole = sendPaced({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    EXPECT_TRUE(endsByItselfWith(pacer, [&] { keyboard.press(); }));
    whole.get();
    EXPECT_EQ(takeSent(10).size(), 10U);

    // Longer than two of the pacer's looks at the line, so that it sleeps
    // through the rest of the reply's time.
    const std::vector<std::uint8_t> firstPart{1, 2,  3,  4,  5,  6,  7,  8,
                                              9, 10, 11, 12, 13, 14, 15, 16};
    port.expectBytes(50);
    auto part = sendPaced(firstPart);
    EXPECT_TRUE(endsByItselfWith(pacer, [&] { keyboard.press(); }));
    part.get();
    EXPECT_EQ(takeSent(firstPart.size()), firstPart);

    port.expectBytes(50);
    EXPECT_EQ(endingByItself(pacer, [&] { keyboard.press(); }), PauseEnd::Elapsed);
}

// Polling a line at its rate does not move the line's wake-up count for the
// reply header, which is counted in the program: the count the data set stays.
TEST_F(ReplyWaitTest, OnAPacedLineTheWakeUpCountStaysFromPollToPoll) {
    PosixCheckPacer pacer(port, kVeryLongWaitMs, keyboard.readEnd, &keys);
    const auto wakeUpCount = [&] {
        termios settings{};
        EXPECT_EQ(tcgetattr(port.fd(), &settings), 0);
        return static_cast<int>(settings.c_cc[VMIN]);
    };
    std::vector<std::uint8_t> data(64);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
    const std::vector<std::uint8_t> header{0x80, 0x56, 0x01, 0x29, 0x80, 0x95, 0x01};
    // The first reply shows that the line runs at its rate.
    int afterData = 0;
    for (int poll = 0; poll < 3; ++poll) {
        for (const auto& reply : {header, data}) {
            port.expectBytes(static_cast<int>(reply.size()));
            auto sent = sendPaced(reply);
            std::vector<std::uint8_t> got;
            for (int check = 0; check < 100 && got.size() < reply.size(); ++check) {
                if (port.bytesWaiting()) {
                    got.push_back(port.readByte());
                } else {
                    ASSERT_TRUE(endsByItselfWith(pacer, [&] { keyboard.press(); }));
                }
            }
            sent.get();
            EXPECT_EQ(got, reply);
            if (poll > 0 && reply.size() == header.size()) {
                EXPECT_EQ(wakeUpCount(), afterData) << "poll " << poll;
            }
        }
        afterData = wakeUpCount();
        EXPECT_GT(afterData, static_cast<int>(header.size()));
    }
}

// A pause that ran its time while part of the reply came is no silence; one
// that found nothing is, and ends the expectation: later pauses are short and
// end at any byte.
TEST_F(ReplyWaitTest, PartOfAnExpectedReplyIsNoSilence) {
    PosixCheckPacer pacer(port, kEmptyCheckWait, keyboard.readEnd, &keys);
    port.expectBytes(6);
    pty.send({0x01, 0x02});
    EXPECT_EQ(pacer.afterEmptyCheck(), PauseEnd::CutShort);
    EXPECT_EQ(takeAll(), (std::vector<std::uint8_t>{0x01, 0x02}));
    EXPECT_EQ(pacer.afterEmptyCheck(), PauseEnd::Elapsed);
    PosixCheckPacer longPacer(port, kVeryLongWaitMs, keyboard.readEnd, &keys);
    pty.send({0x03});
    EXPECT_TRUE(endsByItselfWith(longPacer, [&] { keyboard.press(); }));
    EXPECT_EQ(takeAll(), (std::vector<std::uint8_t>{0x03}));
}

// More than one read's worth: every byte once, in order, across the refills.
TEST_F(ReplyWaitTest, BufferServesBytesInOrderAcrossFills) {
    std::vector<std::uint8_t> sent(3 * kReceiveBufferBytes / 2);
    for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<std::uint8_t>(i * 7);
    PosixCheckPacer pacer(port, kEmptyCheckWait, keyboard.readEnd, &keys);
    std::vector<std::uint8_t> got;
    pty.send({sent.begin(), sent.begin() + 100});
    for (int check = 0; check < 100'000 && got.size() < sent.size(); ++check) {
        if (got.size() == 50) pty.send({sent.begin() + 100, sent.end()});
        if (port.bytesWaiting()) {
            got.push_back(port.readByte());
        } else {
            pacer.afterEmptyCheck();
        }
    }
    EXPECT_EQ(got, sent);
}

// The idle wait: a key, a byte or nothing at all (then it keeps waiting);
// with a key perhaps waiting already it does not block.
TEST_F(ReplyWaitTest, WaitForInputSleepsUntilAKeyOrAByte) {
    // With the stop-signal pipe, as in the program: without it the wait would
    // end every 100 ms to look for a signal.
    installStopSignals();
    ASSERT_GE(stopSignalFd(), 0);
    PosixCheckPacer pacer(port, kEmptyCheckWait, keyboard.readEnd, &keys);
    keys.mayHaveKey = true;
    auto quick = std::async(std::launch::async, [&] { pacer.waitForInput(); });
    EXPECT_EQ(quick.wait_for(kGenerous), std::future_status::ready);
    quick.get();

    keys.mayHaveKey = false;
    auto idle = std::async(std::launch::async, [&] { pacer.waitForInput(); });
    const bool endedEarly =
        idle.wait_for(std::chrono::milliseconds(200)) == std::future_status::ready;
    ASSERT_TRUE(keyboard.press());
    const bool endedByKey = idle.wait_for(kGenerous) == std::future_status::ready;
    if (!endedByKey) pty.send({0x00});
    idle.get();
    EXPECT_FALSE(endedEarly);
    EXPECT_TRUE(endedByKey);
    EXPECT_TRUE(keys.mayHaveKey);
}

TEST_F(ReplyWaitTest, WaitForInputEndsAtAnUnexpectedByte) {
    PosixCheckPacer pacer(port, kEmptyCheckWait, keyboard.readEnd, &keys);
    keys.mayHaveKey = false;
    port.expectBytes(50);  // left over from an exchange that ended early
    auto idle = std::async(std::launch::async, [&] { pacer.waitForInput(); });
    pty.send({0x42});
    const bool ended = idle.wait_for(kGenerous) == std::future_status::ready;
    if (!ended) keyboard.press();
    idle.get();
    EXPECT_TRUE(ended);
    EXPECT_EQ(takeAll(), (std::vector<std::uint8_t>{0x42}));
    EXPECT_FALSE(keys.mayHaveKey);
}

}  // namespace
}  // namespace ecm::posix
