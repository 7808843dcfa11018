#include "platform/windows/serial_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace ecm::windows {
namespace {

TEST(PortName, ComesFromTheEnvironmentOrIsCom1) {
    EXPECT_EQ(portNameFrom(nullptr), "COM1");
    EXPECT_EQ(portNameFrom(""), "COM1");
    EXPECT_EQ(portNameFrom("COM7"), "COM7");
}

TEST(DevicePath, PrefixesPortNamesAndKeepsDevicePaths) {
    struct Case {
        const char* name;
        std::wstring expected;
    };
    const Case cases[] = {
        {"COM1", L"\\\\.\\COM1"},
        // Ports above COM9 are reachable only through the device path.
        {"COM12", L"\\\\.\\COM12"},
        {"com3", L"\\\\.\\com3"},
        // Already a device path: as it stands.
        {"\\\\.\\COM4", L"\\\\.\\COM4"},
    };
    for (const Case& c : cases) EXPECT_EQ(devicePathFor(c.name), c.expected) << c.name;
}

TEST(OpenFailure, NamesInUseAndNotFoundPlainly) {
    struct Case {
        unsigned long error;
        const char* expected;
    };
    const Case cases[] = {
        {kErrorAccessDenied, "COM3 is in use by another program (close it, then try again)"},
        {kErrorSharingViolation, "COM3 is in use by another program (close it, then try again)"},
        {kErrorFileNotFound, "COM3 not found (plugged in? Device Manager lists the COM ports)"},
        {kErrorPathNotFound, "COM3 not found (plugged in? Device Manager lists the COM ports)"},
        // Anything else in the system's own words.
        {31, "COM3: A device attached to the system is not functioning (error 31)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(openFailureText("COM3", c.error,
                                  "A device attached to the system is not functioning (error 31)"),
                  c.expected)
            << c.error;
}

TEST(OpenFailure, InUseAndNotFoundFitRow23ForEveryPort) {
    for (unsigned long error : {kErrorAccessDenied, kErrorFileNotFound})
        EXPECT_LE(("Serial port: " + openFailureText("COM256", error, "")).size(), 80u) << error;
}

TEST(RateNotice, OnlyARateOutsideTheToleranceIsTold) {
    // 8192 itself, a PC UART's nearest divisor (8229) and the edges of 2 %.
    for (unsigned long rate : {8192ul, 8229ul, 8029ul, 8355ul})
        EXPECT_EQ(rateNotice("COM1", rate), "") << rate;
    // What Wine reports for a pseudo-terminal, a standard rate just outside, and nothing at all.
    for (unsigned long rate : {38400ul, 9600ul, 0ul}) {
        const std::string notice = rateNotice("COM1", rate);
        EXPECT_EQ(notice, "COM1 reads back " + std::to_string(rate) +
                              " baud, not 8192 (Wine does so on a pty)");
        // One line on the console with the program's "ecmlink: note: " before it.
        EXPECT_LE(notice.size() + 15, 79u) << notice;
    }
}

TEST(CommEvents, ReportArrivalsOnlyWhenAWaitEndsWithTheByteBit) {
    EXPECT_TRUE(commEventsReportArrivals(true, kEventReceivedChar));
    EXPECT_TRUE(commEventsReportArrivals(true, kEventReceivedChar | 0x0004));
    // Wine on a pseudo-terminal: aborted, mask 0.
    EXPECT_FALSE(commEventsReportArrivals(false, 0));
    EXPECT_FALSE(commEventsReportArrivals(true, 0));
    EXPECT_FALSE(commEventsReportArrivals(false, kEventReceivedChar));
}

}  // namespace
}  // namespace ecm::windows
