#include "platform/linux/check_pacer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>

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

class CheckPacerTest : public ::testing::Test {
  protected:
    PtyPair pty;
    PosixSerialPort port{pty.slavePath()};
    Pipe keyboard;

    void SetUp() override {
        ASSERT_GE(keyboard.readEnd, 0);
        std::string reason;
        ASSERT_TRUE(port.openPort(reason)) << reason;
    }

    // Runs one wait on another thread; true when it ended by itself within the
    // generous bound, and said it was cut short. If not, `release` ends it so
    // the thread can be joined.
    template <typename Release>
    bool endsByItself(PosixCheckPacer& pacer, Release release) {
        auto wait = std::async(std::launch::async, [&] { return pacer.afterEmptyCheck(); });
        const bool ended = wait.wait_for(kGenerous) == std::future_status::ready;
        if (!ended) release();
        return wait.get() == PauseEnd::CutShort && ended;
    }
};

TEST_F(CheckPacerTest, ByteOnTheLineEndsTheWait) {
    PosixCheckPacer pacer(port, kVeryLongWaitMs, keyboard.readEnd);
    pty.send({0x80});
    EXPECT_TRUE(endsByItself(pacer, [&] { keyboard.press(); }));
    ASSERT_TRUE(port.bytesWaiting());
    EXPECT_EQ(port.readByte(), 0x80);
}

TEST_F(CheckPacerTest, KeyEndsTheWait) {
    PosixCheckPacer pacer(port, kVeryLongWaitMs, keyboard.readEnd);
    ASSERT_TRUE(keyboard.press());
    EXPECT_TRUE(endsByItself(pacer, [&] { pty.send({0x01}); }));
    EXPECT_FALSE(port.bytesWaiting());
}

TEST_F(CheckPacerTest, ClosedPortIsLeftOutOfTheWait) {
    port.closePort();
    PosixCheckPacer pacer(port, kVeryLongWaitMs, keyboard.readEnd);
    ASSERT_TRUE(keyboard.press());
    EXPECT_TRUE(endsByItself(pacer, [] {}));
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

}  // namespace
}  // namespace ecm::posix
