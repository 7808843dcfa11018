#include "platform/linux/serial_port.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fakes/succeeded.h"
#include "platform/linux/custom_baud.h"
#include "unit/platform/pty_pair.h"

namespace ecm::posix {
namespace {

using fake::succeeded;
using testing::kGenerousMs;
using testing::ManualSeconds;
using testing::PtyPair;

// Bytes the port received, waiting on its descriptor (bounded) when none is buffered.
std::vector<std::uint8_t> readFromPort(PosixSerialPort& port, std::size_t count) {
    std::vector<std::uint8_t> got;
    while (got.size() < count) {
        if (port.bytesWaiting()) {
            got.push_back(port.readByte());
            continue;
        }
        pollfd entry{port.fd(), POLLIN, 0};
        if (port.fd() < 0 || poll(&entry, 1, kGenerousMs) <= 0) break;
    }
    return got;
}

// Whether this system sets a custom rate on a pty; qemu-user has no termios2.
bool customRateOnPty() {
    static const bool available = [] {
        PtyPair pty;
        const int slave = open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slave < 0) return true;  // the tests that open the pty will say why
        const bool set = setCustomBaud(slave, kLineBaud).code() != ENOSYS;
        close(slave);
        return set;
    }();
    return available;
}

// 8192 baud on the pty; where the system has no custom-rate call, no rate and
// a note that says so, and the link-test screen tells it as that.
void expectLineRate(const PosixSerialPort& port) {
    const bool noted = port.notes().find("no custom rate") != std::string::npos;
    if (customRateOnPty()) {
        EXPECT_EQ(port.actualBaud(), 8192u);
        EXPECT_FALSE(noted) << port.notes();
        EXPECT_EQ(port.status().degraded, "");
    } else {
        EXPECT_EQ(port.actualBaud(), 0u);
        EXPECT_TRUE(noted) << port.notes();
        EXPECT_EQ(port.status().degraded,
                  port.device() + ": no custom rate on this system (a pseudo-terminal needs none)");
    }
}

std::vector<std::uint8_t> allByteValues() {
    std::vector<std::uint8_t> bytes;
    for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<std::uint8_t>(value));
    return bytes;
}

class SerialPortTest : public ::testing::Test {
  protected:
    PtyPair pty;
    ManualSeconds clock;
    PosixSerialPort port{pty.slavePath(), clock.source()};

    void openOrFail() {
        ASSERT_TRUE(succeeded(port.openPort()));
        port.setCarrierMode(0);
    }

    // The slave's settings, as the master side sees them.
    termios lineSettings() {
        termios settings{};
        EXPECT_EQ(tcgetattr(pty.master(), &settings), 0);
        return settings;
    }
};

TEST_F(SerialPortTest, OpensRawAt8192Baud) {
    openOrFail();
    EXPECT_TRUE(port.isOpen());
    EXPECT_GE(port.fd(), 0);
    expectLineRate(port);
    EXPECT_EQ(port.lastReason(), "");
    // A pty has no modem lines: noted, not a failure.
    EXPECT_NE(port.notes().find("no modem lines"), std::string::npos) << port.notes();

    const termios settings = lineSettings();
    EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(settings.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_NE(settings.c_cflag & CLOCAL, 0u);
    EXPECT_NE(settings.c_cflag & CREAD, 0u);
    EXPECT_EQ(settings.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0u);
    EXPECT_EQ(settings.c_oflag & OPOST, 0u);
    EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ISIG), 0u);
}

TEST_F(SerialPortTest, CarrierModeSwitchesCarrierDetect) {
    openOrFail();
    port.setCarrierMode(1);
    EXPECT_EQ(lineSettings().c_cflag & CLOCAL, 0u);
    port.setCarrierMode(0);
    EXPECT_NE(lineSettings().c_cflag & CLOCAL, 0u);
    EXPECT_TRUE(port.isOpen());
    expectLineRate(port);
}

TEST_F(SerialPortTest, EveryByteValuePassesUnchangedBothWays) {
    openOrFail();
    // Flow-control and line-end characters first, in the pairs a tty likes to
    // rewrite (CR LF, XOFF XON), then every value once.
    std::vector<std::uint8_t> bytes = {0x11, 0x13, 0x0D, 0x0A, 0x0A, 0x0D, 0x00, 0x13,
                                       0x11, 0x03, 0x1A, 0x7F, 0xFF, 0x04, 0x1C};
    const std::vector<std::uint8_t> all = allByteValues();
    bytes.insert(bytes.end(), all.begin(), all.end());

    pty.send(bytes);
    EXPECT_EQ(readFromPort(port, bytes.size()), bytes);
    EXPECT_FALSE(port.bytesWaiting());

    for (std::uint8_t byte : bytes) ASSERT_EQ(port.writeByte(byte), 1);
    EXPECT_EQ(pty.receive(bytes.size()), bytes);
}

TEST_F(SerialPortTest, EmptyLineHasNothingWaiting) {
    openOrFail();
    for (int check = 0; check < 200; ++check) ASSERT_FALSE(port.bytesWaiting());
    EXPECT_TRUE(port.isOpen());
    pty.send({0x55});
    EXPECT_EQ(readFromPort(port, 1), std::vector<std::uint8_t>{0x55});
}

// What was sent since a reply was expected comes back first on a line that
// echoes: the port can tell the echo still to come from the start of a reply.
TEST_F(SerialPortTest, TellsTheEchoStillToComeFromTheReply) {
    openOrFail();
    port.writeByte(0x11);  // before the expectation: not part of its echo
    port.expectBytes(8);
    const std::uint8_t request[] = {0x80, 0x56, 0x01, 0x29};
    ASSERT_EQ(port.writeBytes(request), 4);
    EXPECT_EQ(port.echoNotYetRead(), 4);
    EXPECT_EQ(pty.receive(5).size(), 5U);

    pty.send({0x80, 0x56});
    EXPECT_EQ(readFromPort(port, 2).size(), 2U);
    EXPECT_EQ(port.echoNotYetRead(), 2);
    pty.send({0x01, 0x29, 0x80, 0x95});
    EXPECT_EQ(readFromPort(port, 4).size(), 4U);
    EXPECT_EQ(port.echoNotYetRead(), 0);

    port.expectBytes(8);  // a new request starts with nothing to echo
    EXPECT_EQ(port.echoNotYetRead(), 0);
}

// While a reply is expected a read takes no more than its bytes still to come:
// what the line brings beyond them waits there (so the line's wake-up count can
// stand for the rest of the reply) and comes, in order, at the next read.
TEST_F(SerialPortTest, ReadsTakeNoMoreThanTheExpectedReply) {
    openOrFail();
    port.expectBytes(3);
    pty.send({1, 2, 3, 4, 5});
    for (int look = 0; look < 1000 && port.queuedOnLine() < 5; ++look) {
        pollfd none{-1, 0, 0};
        poll(&none, 1, 1);
    }
    ASSERT_EQ(port.queuedOnLine(), 5);
    std::vector<std::uint8_t> firstRead;
    ASSERT_TRUE(port.bytesWaiting());
    while (port.bytesInHand()) firstRead.push_back(port.readByte());
    EXPECT_EQ(firstRead, (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(port.bytesExpected(), 0);
    EXPECT_EQ(port.queuedOnLine(), 2);
    EXPECT_EQ(readFromPort(port, 2), (std::vector<std::uint8_t>{4, 5}));
}

TEST(SerialPortOpen, RefusesWhatIsNotASerialDevice) {
    const std::string folder = ::testing::TempDir();
    struct Case {
        std::string device;
        std::string reason;
    };
    const Case cases[] = {
        {"/nonexistent/ttyUSB0", "/nonexistent/ttyUSB0: No such file or directory"},
        {"/dev/null", "/dev/null: not a serial device"},
        {folder, folder + ": Is a directory"},
    };
    for (const Case& c : cases) {
        PosixSerialPort port(c.device);
        EXPECT_EQ(port.openPort().problem(), c.reason) << c.device;
        EXPECT_EQ(port.lastReason(), c.reason);
        EXPECT_FALSE(port.isOpen());
        EXPECT_EQ(port.fd(), -1);
        EXPECT_FALSE(port.bytesWaiting());
        EXPECT_EQ(port.writeByte(0x10), 0);
    }
}

TEST_F(SerialPortTest, SecondUserOfTheDeviceIsRefusedUntilTheFirstCloses) {
    openOrFail();
    PosixSerialPort second(pty.slavePath(), clock.source());
    EXPECT_EQ(second.openPort().problem(), pty.slavePath() + " is in use by another program");
    EXPECT_TRUE(port.isOpen());

    second.closePort();  // gives up its retries
    port.closePort();
    EXPECT_TRUE(succeeded(second.openPort()));
}

// What another user is told who tries to open `device`: root may open
// anything, so as root the open is tried from a child that has given up root.
struct OpenByAnotherUser {
    bool refused = false;  // the child ran and its open failed
    std::string reason;
    std::string advice;
};

OpenByAnotherUser openAsAnotherUser(const std::string& device) {
    OpenByAnotherUser result;
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return result;
    const pid_t child = fork();
    if (child < 0) return result;
    if (child == 0) {
        ::close(pipeFds[0]);
        if (geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            _exit(3);
        PosixSerialPort port(device);
        const Status opened = port.openPort();
        const std::string told = opened.problem() + "\n" + port.status().advice;
        const ssize_t written = write(pipeFds[1], told.data(), told.size());
        _exit(opened.ok() || written < 0 ? 1 : 0);
    }
    ::close(pipeFds[1]);
    std::string told;
    char buffer[256];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) told.append(buffer, n);
    ::close(pipeFds[0]);
    int status = 0;
    if (waitpid(child, &status, 0) != child) return result;
    result.refused = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    const std::size_t end = told.find('\n');
    result.reason = told.substr(0, end);
    if (end != std::string::npos) result.advice = told.substr(end + 1);
    return result;
}

// A tty left marked exclusive (TIOCEXCL) while it stays open elsewhere, as a
// killed program leaves it, refuses every open but root's with EBUSY. That is
// no program using it, and the report says what is the case.
TEST_F(SerialPortTest, AStaleExclusiveMarkIsNotCalledAnotherProgram) {
    const int holder = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(ioctl(holder, TIOCEXCL), 0);
    ASSERT_EQ(chmod(pty.slavePath().c_str(), 0666), 0);
    const OpenByAnotherUser told = openAsAnotherUser(pty.slavePath());
    ::close(holder);
    ASSERT_TRUE(told.refused) << told.reason;
    EXPECT_EQ(told.reason, pty.slavePath() + " is marked for exclusive use (TIOCEXCL)");
}

// A device this user may not open (not in the device's group): the reason,
// and the advice that says what to do, with the device's own group (the
// table of port_advice_test.cpp holds every form).
TEST_F(SerialPortTest, APortThisUserMayNotOpenGetsTheGroupAdvice) {
    ASSERT_EQ(chmod(pty.slavePath().c_str(), 0), 0);
    struct stat info {};
    ASSERT_EQ(stat(pty.slavePath().c_str(), &info), 0);
    const group* owner = getgrgid(info.st_gid);
    ASSERT_NE(owner, nullptr);
    const std::string name = owner->gr_name;
    const OpenByAnotherUser told = openAsAnotherUser(pty.slavePath());
    ASSERT_TRUE(told.refused) << told.reason;
    EXPECT_EQ(told.reason, pty.slavePath() + ": Permission denied");
    EXPECT_EQ(told.advice.rfind("Not in the " + name + " group? ", 0), 0u) << told.advice;
    EXPECT_NE(told.advice.find("usermod -aG " + name + " "), std::string::npos) << told.advice;
}

TEST_F(SerialPortTest, CloseIsIdempotentAndEndsTheRetries) {
    openOrFail();
    port.closePort();
    port.closePort();
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(port.fd(), -1);
    EXPECT_EQ(port.lastReason(), "");
    clock.now += 10;
    EXPECT_FALSE(port.bytesWaiting());
    EXPECT_EQ(port.writeByte(0x20), 0);
    EXPECT_FALSE(port.isOpen());
}

TEST_F(SerialPortTest, FullTransmitterGivesZeroInsteadOfWaiting) {
    openOrFail();
    // Nobody reads the master side: the pty's buffers fill up.
    int taken = 0;
    while (port.writeByte(0xA5) == 1 && taken < 4'000'000) ++taken;
    EXPECT_LT(taken, 4'000'000);
    EXPECT_GT(taken, 0);
    EXPECT_TRUE(port.isOpen());
    const std::uint8_t request[] = {0x80, 0x56, 0x01, 0x29};
    EXPECT_LT(port.writeBytes(request), 4);
    pty.drain();
    EXPECT_EQ(port.writeByte(0x5A), 1);
    EXPECT_EQ(port.writeBytes(request), 4);
    EXPECT_EQ(pty.receive(5), (std::vector<std::uint8_t>{0x5A, 0x80, 0x56, 0x01, 0x29}));
}

// The port opens the pty through a link in a folder of its own, and the link
// goes with the pty: the freed pty number can be taken at once by any program
// on the machine (another test run beside this one), and then the retries
// would find a device again, someone else's.
TEST_F(SerialPortTest, OtherSideGoingAwayGivesNoBytesAndNoCrash) {
    std::string folder = ::testing::TempDir() + "ecm-port-XXXXXX";
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    const std::string link = folder + "/ttyECM";
    std::filesystem::create_symlink(pty.slavePath(), link);
    PosixSerialPort linked{link, clock.source()};
    ASSERT_TRUE(succeeded(linked.openPort()));
    linked.setCarrierMode(0);

    pty.closeMaster();
    std::filesystem::remove(link);
    for (int check = 0; check < 5; ++check) EXPECT_FALSE(linked.bytesWaiting());
    EXPECT_EQ(linked.writeByte(0x01), 0);
    EXPECT_FALSE(linked.isOpen());
    EXPECT_EQ(linked.fd(), -1);
    EXPECT_EQ(linked.lastReason().rfind(link + ": ", 0), 0u) << linked.lastReason();
    clock.now += 5;  // the retries find no device
    EXPECT_FALSE(linked.bytesWaiting());
    EXPECT_EQ(linked.writeByte(0x01), 0);
    std::filesystem::remove_all(folder);
}

// The device node is a symlink that first is missing, then points to one pty,
// then (after that pty went away) to another: the port follows, trying at most
// once a second of its clock.
class SerialReopenTest : public ::testing::Test {
  protected:
    std::filesystem::path folder;
    std::string link;
    ManualSeconds clock;

    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "ecm-port-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        link = (folder / "ttyECM").string();
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    void pointTo(const PtyPair& pty) {
        std::filesystem::remove(link);
        std::filesystem::create_symlink(pty.slavePath(), link);
    }

    // Checks as the poll loop does, 1/8 s of the clock apart; the number of
    // checks it took until the port was open, or -1.
    int checksUntilOpen(PosixSerialPort& port, int limit) {
        for (int check = 1; check <= limit; ++check) {
            clock.now += 0.125;
            // The check opens the port; its count is no matter.
            static_cast<void>(port.bytesWaiting());
            if (port.isOpen()) return check;
        }
        return -1;
    }
};

TEST_F(SerialReopenTest, OpensTheDeviceWhenItAppearsAndAgainWhenItComesBack) {
    PosixSerialPort port(link, clock.source());
    EXPECT_EQ(port.openPort().problem(), link + ": No such file or directory");
    port.setCarrierMode(0);

    PtyPair first;
    pointTo(first);
    // The device exists now, but the next attempt is due only 1 s after the last.
    EXPECT_EQ(checksUntilOpen(port, 30), 8);
    expectLineRate(port);
    first.send({0x42});
    EXPECT_EQ(readFromPort(port, 1), std::vector<std::uint8_t>{0x42});

    first.closeMaster();
    EXPECT_FALSE(port.bytesWaiting());
    EXPECT_FALSE(port.isOpen());

    PtyPair second;
    pointTo(second);
    EXPECT_EQ(checksUntilOpen(port, 30), 8);  // counted from the loss
    EXPECT_EQ(port.writeByte(0x99), 1);
    EXPECT_EQ(second.receive(1), std::vector<std::uint8_t>{0x99});
}

TEST(PortDevice, ComesFromTheEnvironment) {
    const char* saved = std::getenv("ECM_PORT");
    const std::string savedValue = saved != nullptr ? saved : "";
    struct Case {
        const char* value;  // nullptr: unset
        std::string device;
    };
    const Case cases[] = {
        {nullptr, "/dev/ttyS0"},
        {"", "/dev/ttyS0"},
        {"/dev/pts/7", "/dev/pts/7"},
        {"/dev/ttyUSB0", "/dev/ttyUSB0"},
    };
    for (const Case& c : cases) {
        if (c.value == nullptr) {
            unsetenv("ECM_PORT");
        } else {
            setenv("ECM_PORT", c.value, 1);
        }
        EXPECT_EQ(portDeviceFromEnvironment(), c.device);
    }
    if (saved != nullptr) {
        setenv("ECM_PORT", savedValue.c_str(), 1);
    } else {
        unsetenv("ECM_PORT");
    }
}

}  // namespace
}  // namespace ecm::posix
