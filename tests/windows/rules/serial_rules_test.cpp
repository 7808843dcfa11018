#include "platform/windows/serial_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace ecm::windows {
namespace {

TEST(PortName, ComesFromTheEnvironmentOrIsCom1) {
    struct Case {
        const char* value;
        const char* expected;
    };
    const Case cases[] = {
        {nullptr, "COM1"},
        {"", "COM1"},
        {"COM7", "COM7"},
        // Blanks around it (set COM4 = ... in cmd.exe keeps them) and a DOS colon go.
        {"COM4 ", "COM4"},
        {" \tCOM4\r\n", "COM4"},
        {"COM4:", "COM4"},
        {"COM4: ", "COM4"},
        // Nothing left: the default.
        {"   ", "COM1"},
        {":", "COM1"},
        // Only one colon goes; a device path keeps its backslashes.
        {"COM4::", "COM4:"},
        {"\\\\.\\COM12", "\\\\.\\COM12"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(portNameFrom(c.value), c.expected) << (c.value ? c.value : "(unset)");
}

TEST(PortName, TheSamePortByAnyOfItsNames) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"COM4", "COM4", true},   {"com4", "COM4", true},  {"\\\\.\\COM4", "COM4", true},
        {"COM4", "COM40", false}, {"COM4", "COM5", false}, {"", "COM4", false},
    };
    for (const Case& c : cases) EXPECT_EQ(samePort(c.a, c.b), c.same) << c.a << " " << c.b;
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

TEST(RateCheck, ARateOutsideTheToleranceRefusesThePortSaveWinesPty) {
    // 8192 itself, a PC UART's nearest divisor (8229) and the edges of 2 %.
    for (unsigned long rate : {8192ul, 8229ul, 8029ul, 8355ul}) {
        for (bool wine : {false, true}) {
            const RateCheck check = checkRateReadBack("COM1", rate, wine);
            EXPECT_EQ(check.refusal + check.advice + check.note, "") << rate;
        }
    }
    // Just outside, a standard rate, nothing at all; 38400 where it is not Wine.
    struct Case {
        unsigned long rate;
        bool wine;
    };
    const Case refused[] = {{8028, false},  {8356, false}, {9600, false}, {0, false},
                            {38400, false}, {9600, true},  {0, true}};
    for (const Case& c : refused) {
        const RateCheck check = checkRateReadBack("COM3", c.rate, c.wine);
        EXPECT_EQ(check.refusal, "COM3: cannot run at 8192 baud (the driver gave " +
                                     std::to_string(c.rate) + " baud)")
            << c.rate;
        EXPECT_EQ(check.advice,
                  "Use an adapter whose driver takes any rate (most USB serial adapters do)");
        EXPECT_EQ(check.note, "");
        // Rows 23 and 24 of the link-test screen.
        EXPECT_LE(("Serial port: " + check.refusal).size(), 80u);
        EXPECT_LE(check.advice.size(), 80u);
    }
    // Wine's own rate for a pseudo-terminal, seen to be Wine: a note that fits
    // a line with the program's "ecmlink: note: " before it.
    const RateCheck wine = checkRateReadBack("COM1", kWinePseudoTerminalBaud, true);
    EXPECT_EQ(wine.refusal, "");
    EXPECT_EQ(wine.note, "COM1 reads back 38400 baud, not 8192 (Wine's pty has no rate)");
    EXPECT_LE(wine.note.size() + 15, 79u);
}

TEST(LatencyHint, OnlyATimerAbove2msIsTold) {
    for (unsigned long ms : {0ul, 1ul, 2ul}) EXPECT_EQ(latencyHint("COM4", ms), "") << ms;
    EXPECT_EQ(latencyHint("COM4", 16),
              "COM4: latency timer 16 ms (set 1: Device Manager > Port Settings > Advanced)");
    EXPECT_EQ(latencyHint("COM4", 3),
              "COM4: latency timer 3 ms (set 1: Device Manager > Port Settings > Advanced)");
    // Row 24 of the link-test screen, for every port and timer.
    EXPECT_LE(latencyHint("COM256", 255).size(), 80u);
}

TEST(ArrivalEventTrust, SeveralSpuriousWakesInARowGiveThemUpNotOne) {
    ArrivalEventTrust trust;
    // A wake without the byte bit, or one that failed, alone changes nothing.
    EXPECT_TRUE(trust.waitEnded(true, 0));
    EXPECT_TRUE(trust.waitEnded(false, 0));
    // A wake that tells of a byte trusts them again from the start.
    EXPECT_TRUE(trust.waitEnded(true, kEventReceivedChar | 0x0004));
    for (int i = 1; i < kSpuriousWakesBeforeFallback; ++i)
        EXPECT_TRUE(trust.waitEnded(false, kEventReceivedChar)) << i;
    // Wine on a pseudo-terminal: every wait aborted, mask 0.
    EXPECT_FALSE(trust.waitEnded(true, 0));
}

}  // namespace
}  // namespace ecm::windows
