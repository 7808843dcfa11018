// Row 2 while the port is not open, and once it is back: whole in 80 columns
// however long the device's name, and "cannot open" until it was ever open.
#include "app/port_notice.h"

#include <gtest/gtest.h>

#include "screen/display_text.h"

namespace ecm {
namespace {

TEST(PortNotice, SaysWhatHappenedAndFitsTheRow) {
    const std::string byId = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    struct Case {
        const char* what;
        PortStatus port;
        std::string expected;
    };
    const Case cases[] = {
        {"all is well", {"/dev/ttyUSB0", true, "", 1, "", ""}, ""},
        {"never open",
         {"/dev/ttyUSB0", false, "/dev/ttyUSB0: Permission denied", 0, "", ""},
         "Serial port cannot open: /dev/ttyUSB0: Permission denied - retrying"},
        {"lost",
         {"/dev/ttyUSB0", false, "/dev/ttyUSB0: the device hung up", 1, "", ""},
         "Serial port lost: /dev/ttyUSB0: the device hung up - retrying"},
        {"back",
         {"/dev/ttyUSB0", true, "", 3, "", ""},
         "Serial port /dev/ttyUSB0 is open again (2 losses)"},
        // A long name is shortened in its middle: the reason and "retrying" stay.
        {"a long name, lost",
         {byId, false, byId + ": No such file or directory", 1, "", ""},
         "Serial port lost: /dev/seria...-if00-port0: No such file or directory - retrying"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = portNoticeText(c.port);
        EXPECT_EQ(text, c.expected);
        EXPECT_LE(characterCount(text), 80u);
    }
}

// Row 23 of the link-test screen keeps the reason whole the same way.
TEST(PortNotice, ALongDeviceNameIsShortenedInItsMiddle) {
    const std::string device =
        "/dev/serial/by-id/usb-Prolific_Technology_Inc._USB-Serial-if00-port0";
    const std::string text = fittedAroundDevice(
        "Serial port: " + device + " is marked for exclusive use (TIOCEXCL)", device, 80);
    EXPECT_EQ(characterCount(text), 80u);
    EXPECT_TRUE(text.starts_with("Serial port: /dev/serial/")) << text;
    EXPECT_TRUE(text.ends_with("-port0 is marked for exclusive use (TIOCEXCL)")) << text;
    EXPECT_NE(text.find("..."), std::string::npos) << text;
    // Short enough: unchanged.
    EXPECT_EQ(fittedAroundDevice("Serial port: /dev/ttyS1: gone", "/dev/ttyS1", 80),
              "Serial port: /dev/ttyS1: gone");
}

}  // namespace
}  // namespace ecm
