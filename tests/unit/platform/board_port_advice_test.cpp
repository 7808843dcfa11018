// What a board user is told about a UART of the GPIO pins that is not there.
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/linux/port_advice.h"

namespace ecm::posix {
namespace {

TEST(BoardPortAdvice, AMissingBoardUartSaysHowToSwitchItOnAndFreeIt) {
    struct Case {
        const char* device;
        const char* expected;
    };
    const Case cases[] = {
        {"/dev/serial0",
         "No UART on the GPIO pins: enable_uart=1 in config.txt, serial console off"},
        {"/dev/serial1",
         "No UART on the GPIO pins: enable_uart=1 in config.txt, serial console off"},
        {"/dev/ttyAMA0",
         "UART off or Bluetooth's: dtoverlay=disable-bt in config.txt, console off"},
        {"/dev/ttyAMA10",
         "UART off or Bluetooth's: dtoverlay=disable-bt in config.txt, console off"},
        {"/dev/ttyS0", "Mini UART off: enable_uart=1 in config.txt, console off, or /dev/serial0"},
        // A PC's second port, and names that only look alike, get nothing of this.
        {"/dev/ttyS1", ""},
        {"/dev/serial/by-id/usb-x-port0",
         "Plugged in? See ls /dev/serial/by-id/ for the adapters there are"},
        {"/tmp/dev/ttyAMA0", ""},
        {"/dev/serial00x", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(adviceForOpenError(c.device, ENOENT), c.expected) << c.device;
        EXPECT_LE(adviceForOpenError(c.device, ENOENT).size(), 80u) << c.device;
    }
    // Only a device that is not there: one that refuses its user is told of the group.
    EXPECT_EQ(adviceForOpenError("/dev/ttyAMA0", EACCES).find("config.txt"), std::string::npos);
    EXPECT_EQ(adviceForMissingBoardUart("/dev/ttyUSB0"), "");
}

}  // namespace
}  // namespace ecm::posix
