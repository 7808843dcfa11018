#include "platform/windows/serial_port.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

#include "fakes/succeeded.h"
#include "platform/windows/check_pacer.h"
#include "platform/windows/serial_rules.h"

namespace ecm::windows {
namespace {

using fake::succeeded;

struct ManualSeconds {
    double now = 0;
    SecondsSource source() {
        return [this] { return now; };
    }
};

// A port number no machine has.
constexpr char kMissingPort[] = "COM219";

TEST(WinSerialPort, AMissingPortIsNamedAndTriedAgainAboutOnceASecond) {
    ManualSeconds clock;
    WinSerialPort port(kMissingPort, clock.source());
    const std::string reason = port.openPort().problem();
    EXPECT_EQ(reason, "COM219 not found (plugged in? Device Manager lists the COM ports)");
    EXPECT_FALSE(port.isOpen());
    // Neither a check nor a write waits or fails loudly while it is missing.
    EXPECT_FALSE(port.bytesWaiting());
    EXPECT_EQ(port.writeByte(0x80), 0);
    clock.now = 1.5;
    EXPECT_FALSE(port.bytesWaiting());
    EXPECT_EQ(port.lastReason(), reason);
    // What the screen shows: the port by name, why it is not open, no open yet.
    const PortStatus status = port.status();
    EXPECT_EQ(status.device, "COM219");
    EXPECT_FALSE(status.open);
    EXPECT_EQ(status.problem, reason);
    EXPECT_EQ(status.opens, 0);
    EXPECT_EQ(status.degraded, "");
    port.closePort();
    EXPECT_FALSE(port.isOpen());
}

// The pause ends early on whatever the keyboard handle stands for; an event
// stands in for the console input here.
TEST(WinCheckPacer, APauseCutShortIsToldFromOneThatRanItsTime) {
    WinSerialPort port(kMissingPort);
    const HANDLE key = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(key, nullptr);
    {
        WinCheckPacer pacer(port, key);
        EXPECT_EQ(pacer.afterEmptyCheck(), PauseEnd::Elapsed);
        ASSERT_TRUE(SetEvent(key));
        EXPECT_EQ(pacer.afterEmptyCheck(), PauseEnd::CutShort);
        ASSERT_TRUE(ResetEvent(key));
        EXPECT_EQ(pacer.afterEmptyCheck(), PauseEnd::Elapsed);
    }
    EXPECT_TRUE(CloseHandle(key));
    // Nothing to wait on at all: the pause is a sleep of its whole time.
    WinCheckPacer alone(port, nullptr);
    EXPECT_EQ(alone.afterEmptyCheck(), PauseEnd::Elapsed);
}

// The screen waiting for a key wakes on a key, and does not block at all
// while keys read earlier wait to be taken (the console no longer signals them).
TEST(WinCheckPacer, TheWaitForAKeyEndsOnAKeyAndNotAtAllWithKeysInHand) {
    WinSerialPort port(kMissingPort);  // never opened: not to be tried again
    const HANDLE key = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    ASSERT_NE(key, nullptr);
    bool inHand = false;
    {
        WinCheckPacer pacer(port, key, kEmptyCheckWait, [&inHand] { return inHand; });
        pacer.waitForInput();  // returns: the key is there
        ASSERT_TRUE(ResetEvent(key));
        inHand = true;
        pacer.waitForInput();  // returns after one short pause
    }
    EXPECT_TRUE(CloseHandle(key));
}

TEST(WinSerialPort, ADeviceThatIsNoSerialPortIsRefused) {
    WinSerialPort port("\\\\.\\NUL");
    const std::string reason = port.openPort().problem();
    EXPECT_NE(reason.find("\\\\.\\NUL is not a serial port"), std::string::npos) << reason;
}

// The data-stream request and what the simulated ECM sends back: the echo of
// the four bytes, the three header bytes and 64 data bytes.
constexpr std::uint8_t kRequest[] = {0x80, 0x56, 0x01, 0x29};
constexpr std::size_t kReplyLength = 4 + 3 + 64;
// Empty checks before giving up: far more than a paced reply needs.
constexpr int kMostEmptyChecks = 5000;

std::vector<std::uint8_t> exchange(WinSerialPort& port, WinCheckPacer& pacer) {
    for (std::uint8_t byte : kRequest) EXPECT_EQ(port.writeByte(byte), 1);
    std::vector<std::uint8_t> got;
    for (int empty = 0; got.size() < kReplyLength && empty < kMostEmptyChecks;) {
        if (port.bytesWaiting()) {
            got.push_back(port.readByte());
        } else {
            pacer.afterEmptyCheck();
            ++empty;
        }
    }
    return got;
}

// Against the simulated ECM on a real port: the build script starts ecmsim
// and points ECM_TEST_PORT (a COM name under Wine) at it.
TEST(WinSerialPort, PollsTheSimulatedEcm) {
    const char* named = std::getenv("ECM_TEST_PORT");
    if (named == nullptr || *named == '\0')
        GTEST_SKIP() << "ECM_TEST_PORT names no port with ecmsim on it";
    WinSerialPort port(named);
    WinCheckPacer pacer(port, nullptr);
    ASSERT_TRUE(succeeded(port.openPort()));
    port.setCarrierMode(0);
    EXPECT_GT(port.actualBaud(), 0u);
    const PortStatus status = port.status();
    EXPECT_TRUE(status.open);
    EXPECT_EQ(status.problem, "");
    EXPECT_EQ(status.opens, 1);
    if (port.actualBaud() != 8192) {
        // Only Wine's rate for a pseudo-terminal opens, with a note; it is seen to be Wine.
        EXPECT_EQ(port.actualBaud(), kWinePseudoTerminalBaud);
        const std::string note = checkRateReadBack(named, port.actualBaud(), true).note;
        const std::vector<std::string>& notes = port.notes();
        EXPECT_NE(std::find(notes.begin(), notes.end(), note), notes.end()) << notes.size();
        EXPECT_EQ(status.degraded, note);
    } else {
        EXPECT_EQ(status.degraded, "");
    }

    for (int round = 0; round < 2; ++round) {
        const std::vector<std::uint8_t> got = exchange(port, pacer);
        ASSERT_EQ(got.size(), kReplyLength) << "round " << round;
        EXPECT_TRUE(std::equal(std::begin(kRequest), std::end(kRequest), got.begin()))
            << "the echo";
        EXPECT_EQ(got[4], 0x80);
        EXPECT_EQ(got[5], 0x95);
        EXPECT_EQ(got[6], 0x01);
        // The header and data with their checksum sum to 0 mod 256.
        const unsigned sum = std::accumulate(got.begin() + 4, got.end(), 0u);
        EXPECT_EQ(sum % 256, 0u) << "round " << round;
    }

    // Closed and opened again, the port works as before.
    port.closePort();
    EXPECT_FALSE(port.isOpen());
    ASSERT_TRUE(succeeded(port.openPort()));
    EXPECT_EQ(exchange(port, pacer).size(), kReplyLength);
    EXPECT_EQ(port.status().opens, 2) << "the screen tells a port that came back";
}

}  // namespace
}  // namespace ecm::windows
