// The summary's figures: time, rate and gaps within logging periods only,
// min/mean/max of the derived values, and flag bits counted on their own packet.
#include "analysis/summary.h"

#include <gtest/gtest.h>

#include <limits>

#include "log_writer.h"

namespace ecm::ecmlog {
namespace {

using testing::distinctPacket;
using testing::LogWriter;
using testing::Packet;
using testing::shippedDefinitions;

constexpr int kStatus1Byte = 9;      // flag byte 6 of the shipped definitions
constexpr int kStatus1Bits = 5 * 8;  // its first bit's index among the 128

Packet packetWith(int engineSpeedByte, int status1) {
    Packet packet = distinctPacket(0);
    packet[10] = static_cast<std::uint8_t>(engineSpeedByte);
    packet[kStatus1Byte - 1] = static_cast<std::uint8_t>(status1);
    for (int malf = 3; malf <= 7; ++malf) packet[static_cast<std::size_t>(malf - 1)] = 0;
    for (int status : {21, 22, 23, 24, 26, 27, 28, 31, 32, 33})
        packet[static_cast<std::size_t>(status - 1)] = 0;
    return packet;
}

DriveLog read(const std::string& text) {
    DriveLog log;
    Result<DriveLog> parsed = readDriveLog("drive.csv", text);
    EXPECT_TRUE(parsed.ok()) << parsed.problem();
    if (parsed) log = std::move(*parsed);
    return log;
}

// Block 1: 10.0, 10.1, 10.2, 10.5 (a 0.3 s stall); logging off; block 2: 20.0, 20.1.
// Status1 bits 1 and 3 are set in the packet at 10.1 only, bit 2 in the last
// packet of block 2 (its bits never reach the log).
DriveSummary sampleSummary(DriveLog& log, std::string& text) {
    LogWriter writer(shippedDefinitions());
    writer.packet(9.9f, packetWith(40, 0));
    writer.loggingOn();
    writer.packet(10.0f, packetWith(40, 0));
    writer.packet(10.1f, packetWith(80, 0b101));
    writer.packet(10.2f, packetWith(40, 0));
    writer.packet(10.5f, packetWith(120, 0));
    writer.loggingOff();
    writer.loggingOn();
    writer.packet(20.0f, packetWith(40, 0));
    writer.packet(20.1f, packetWith(20, 0b10));
    writer.loggingOff();
    log = read(writer.text());
    const DriveSummary summary = summarize(log);
    text = summaryText(log, summary);
    return summary;
}

TEST(Summary, TimeRateAndGapsCountOnlyWhileLogging) {
    DriveLog log;
    std::string text;
    const DriveSummary s = sampleSummary(log, text);
    EXPECT_EQ(s.rows, 6u);
    EXPECT_EQ(s.blocks, 2);
    EXPECT_DOUBLE_EQ(s.firstElapsed, 10.0);
    EXPECT_DOUBLE_EQ(s.lastElapsed, 20.1);
    EXPECT_NEAR(s.loggedSeconds, 0.6, 1e-9);
    EXPECT_NEAR(s.averageRate, 4 / 0.6, 1e-9);  // four intervals within blocks
    EXPECT_NEAR(s.longestGap, 0.3, 1e-9);       // not the 9.5 s with logging off
    EXPECT_DOUBLE_EQ(s.longestGapAfter, 10.2);

    const ValueRange& speed = s.derived[kEngineSpeed - kFirstDerivedChannel];
    EXPECT_EQ(speed.min, 500);
    EXPECT_EQ(speed.max, 3000);
    EXPECT_DOUBLE_EQ(speed.mean, 25.0 * (40 + 80 + 40 + 120 + 40 + 20) / 6);
}

TEST(Summary, FlagBitsAreCountedOnTheirOwnPacket) {
    DriveLog log;
    std::string text;
    const DriveSummary s = sampleSummary(log, text);
    ASSERT_TRUE(s.hasFlagBits);
    // Distinct packet bytes outside the zeroed flag bytes leave only Status1 to look at.
    std::vector<FlagBitTime> status1;
    for (const auto& bit : s.bitsSet)
        if (bit.bit >= kStatus1Bits && bit.bit < kStatus1Bits + 8) status1.push_back(bit);
    ASSERT_EQ(status1.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        const FlagBitTime& bit = status1[static_cast<std::size_t>(i)];
        EXPECT_EQ(bit.bit, kStatus1Bits + 2 * i);  // bits 1 and 3
        EXPECT_EQ(bit.name, i == 0 ? "Closed loop" : "Idle");
        EXPECT_EQ(bit.packets, 1);
        EXPECT_DOUBLE_EQ(bit.firstElapsed, 10.1);  // logged on the row at 10.2
        EXPECT_NEAR(bit.seconds, 0.1, 1e-6);
    }
    EXPECT_NE(text.find("  Closed loop "), std::string::npos) << text;
    EXPECT_EQ(text.find("  Rich "), std::string::npos) << text;  // bit 2, never logged
}

TEST(Summary, TextNamesTheDriveAndEveryValue) {
    DriveLog log;
    std::string text;
    sampleSummary(log, text);
    for (const char* expected :
         {"drive.csv\n", "Started       2026-05-01 10:00:00\n",
          "Rows          6 in 2 blocks (logging switched on 2 times)\n",
          "Duration      10.1 s, from 10 s to 20.1 s", "Logging on    0.6 s\n",
          "Average rate  6.67 rows a second\n", "Longest gap   0.3 s, after the row at 10.2 s\n",
          "Engine Speed  RPM", "Engine Running Time  seconds", "Flag bits set during the drive"}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    }
}

TEST(Summary, ShortLogsAndEmptyLogsSayWhatTheyLack) {
    LogWriter shortWriter(shippedDefinitions(), false);
    shortWriter.loggingOn();
    shortWriter.packet(1, distinctPacket(1));
    DriveLog shortLog = read(shortWriter.text());
    const std::string shortText = summaryText(shortLog, summarize(shortLog));
    EXPECT_NE(shortText.find("written without the raw and flag columns"), std::string::npos)
        << shortText;
    EXPECT_NE(shortText.find("none (one row per block)"), std::string::npos) << shortText;
    // One block is no switching on and off.
    EXPECT_NE(shortText.find("\nRows          1 in 1 block\n"), std::string::npos) << shortText;

    LogWriter emptyWriter(shippedDefinitions());
    DriveLog empty = read(emptyWriter.text());
    const std::string emptyText = summaryText(empty, summarize(empty));
    EXPECT_NE(emptyText.find("No rows"), std::string::npos) << emptyText;
    EXPECT_NE(emptyText.find("\nRows          0\n"), std::string::npos) << emptyText;
}

TEST(Summary, NumbersAndDurationsAsWritten) {
    struct Case {
        double value;
        const char* number;
        const char* duration;
    };
    const std::vector<Case> cases = {
        {0, "0", "0.0 s"},
        {59.94, "59.94", "59.9 s"},
        {59.96, "59.96", "1:00.0"},
        {754.25, "754.25", "12:34.3"},
        {3723.4, "3723.4", "1:02:03.4"},
        {-0.001, "0", "0.0 s"},
        // A clock that went back: the sign in front, the figures as forward.
        {-75.5, "-75.5", "-1:15.5"},
        {-3.25, "-3.25", "-3.3 s"},
        // Beyond what hundredths and tenths can count, and what sums of such
        // values become: figures that say their size, never cut-off digits.
        {999999999999.5, "999999999999.5", "277777777:46:39.5"},
        {1e15, "1e+15", "1e+15 s"},
        {-1e300, "-1e+300", "-1e+300 s"},
        {std::numeric_limits<double>::infinity(), "inf", "inf s"},
        {std::numeric_limits<double>::quiet_NaN(), "nan", "nan s"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shortNumber(c.value), c.number) << c.value;
        EXPECT_EQ(durationText(c.value), c.duration) << c.value;
    }
}

}  // namespace
}  // namespace ecm::ecmlog
