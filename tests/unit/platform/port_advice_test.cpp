// What a user is told to do about a port that does not open.
#include "platform/linux/port_advice.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>

namespace ecm::posix {
namespace {

TEST(PortAdvice, NamesTheNextStepForTheCommonFailures) {
    struct Case {
        const char* device;
        int error;
        const char* expected;
    };
    const Case cases[] = {
        // Not there: an adapter that is unplugged, or a name without its folder.
        {"/dev/ttyUSB0", ENOENT,
         "Plugged in? See ls /dev/serial/by-id/ for the adapters there are"},
        {"/dev/ttyACM1", ENOENT,
         "Plugged in? See ls /dev/serial/by-id/ for the adapters there are"},
        {"/dev/serial/by-id/usb-x-port0", ENOENT,
         "Plugged in? See ls /dev/serial/by-id/ for the adapters there are"},
        {"ttyUSB0", ENOENT, "Did you mean /dev/ttyUSB0? Plugged in? See ls /dev/serial/by-id/"},
        // Nothing useful to add.
        {"/dev/ttyS3", ENOENT, ""},
        {"/dev/ttyUSB0", EIO, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(adviceForOpenError(c.device, c.error), c.expected) << c.device << " " << c.error;
        EXPECT_LE(adviceForOpenError(c.device, c.error).size(), 80u);
    }
}

// A device the user may not open: the advice fits what stands in the way.
TEST(PortAdvice, AccessDeniedAdviceFitsTheGroups) {
    struct Case {
        const char* what;
        DeviceAccess access;
        const char* expected;
    };
    const Case cases[] = {
        {"not in the group",
         {"dialout", false, false, "alice", true},
         "Not in the dialout group? sudo usermod -aG dialout $USER, then log in again"},
        {"not in it, no sudo on this system",
         {"dialout", false, false, "alice", false},
         "Not in the dialout group? As root: usermod -aG dialout alice, then log in again"},
        {"another group owns the device",
         {"uucp", false, false, "alice", true},
         "Not in the uucp group? sudo usermod -aG uucp $USER, then log in again"},
        {"in the group since this login",
         {"dialout", false, true, "alice", true},
         "In the dialout group since this login: log out and in again"},
        {"in the group and refused",
         {"dialout", true, true, "alice", true},
         "In dialout yet refused: another program has it, or its mode? ls -l /dev/ttyUSB0"},
        {"the group cannot be told",
         {"", false, false, "", true},
         "Not in the dialout group? sudo usermod -aG dialout $USER, then log in again"},
    };
    for (const Case& c : cases) {
        const std::string advice = adviceForAccessDenied("/dev/ttyUSB0", c.access);
        EXPECT_EQ(advice, c.expected) << c.what;
        EXPECT_LE(advice.size(), 80u) << c.what;
    }
}

// The groups as this system tells them: a file of the user's own group is
// one the user is in, now and in the group database.
TEST(PortAdvice, ReadsTheDevicesGroupAndTheUsers) {
    const std::string file = ::testing::TempDir() + "ecm-advice-device";
    {
        std::FILE* made = std::fopen(file.c_str(), "w");
        ASSERT_NE(made, nullptr);
        std::fclose(made);
    }
    const DeviceAccess access = readDeviceAccess(file);
    EXPECT_FALSE(access.group.empty());
    EXPECT_TRUE(access.inGroupNow);
    EXPECT_EQ(adviceForOpenError(file, EACCES).rfind("In " + access.group + " yet refused", 0), 0u);
    std::remove(file.c_str());
    EXPECT_TRUE(readDeviceAccess(file).group.empty());
}

// Row 24 of the link-test screen: only a rate worth knowing about is named,
// and a pty that went without a rate (qemu-user) is told as that, not as a
// port running at 0 baud.
TEST(PortAdvice, TellsTheRateAnOpenPortRunsAt) {
    struct Case {
        unsigned baud;
        const char* expected;
    };
    const Case cases[] = {
        {8192, ""},
        // The nearest divisor of a PC UART, and the ends of the tolerance.
        {8229, "/dev/ttyS1 runs at 8229 baud, not 8192"},
        {8028, "/dev/ttyS1 runs at 8028 baud, not 8192"},
        {8355, "/dev/ttyS1 runs at 8355 baud, not 8192"},
        // No rate set at all.
        {0, "/dev/ttyS1: no custom rate on this system (a pseudo-terminal needs none)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rateNotice("/dev/ttyS1", c.baud), c.expected) << c.baud;
    }
    EXPECT_LE(rateNotice("/dev/pts/12", 0).size(), 80u);
}

}  // namespace
}  // namespace ecm::posix
