// What a user is told to do about a port that does not open.
#include "platform/linux/port_advice.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace ecm::posix {
namespace {

TEST(PortAdvice, NamesTheNextStepForTheCommonFailures) {
    struct Case {
        const char* device;
        int error;
        const char* expected;
    };
    const Case cases[] = {
        // Not allowed: the group that owns serial devices.
        {"/dev/ttyUSB0", EACCES,
         "Not in the dialout group? sudo usermod -aG dialout $USER, then log in again"},
        {"/dev/ttyS1", EPERM,
         "Not in the dialout group? sudo usermod -aG dialout $USER, then log in again"},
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
