// The tidy CSV: clock time and block in front, fields trimmed, logged texts
// kept, flag bits moved back onto their own packet's row.
#include "tidy_csv.h"

#include <gtest/gtest.h>

#include "log_writer.h"

namespace ecm::ecmlog {
namespace {

using testing::distinctPacket;
using testing::LogWriter;
using testing::shippedDefinitions;

std::vector<std::string> csvLines(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find("\r\n", start);
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    for (auto f : splitFields(line)) out.emplace_back(f);
    return out;
}

TEST(TidyCsv, MovesTheFlagBitsOntoTheirPacketsRow) {
    LogWriter writer(shippedDefinitions());
    writer.packet(9.5f, distinctPacket(1));
    writer.loggingOn();
    for (int p = 2; p <= 4; ++p)
        writer.packet(9.5f + 0.1f * static_cast<float>(p), distinctPacket(p));
    writer.loggingOff();
    writer.loggingOn();
    writer.packet(30.25f, distinctPacket(5));
    const std::string logText = writer.text();
    DriveLog log;
    LogError error;
    ASSERT_TRUE(readDriveLog("ECMLOG.CSV", logText, log, error)) << error.message;

    const auto lines = csvLines(tidyCsv(log));
    ASSERT_EQ(lines.size(), 1u + 4u);
    const auto heading = fields(lines[0]);
    ASSERT_EQ(heading.size(), 215u);
    EXPECT_EQ(heading[0], "Clock time");
    EXPECT_EQ(heading[1], "Block");
    EXPECT_EQ(heading[2], "Elapsed(s)");
    EXPECT_EQ(heading[3], "PromIdHi");
    EXPECT_EQ(heading[66], "unknown byte3 b1");
    EXPECT_EQ(heading[66 + 5 * 8], "Closed loop");  // flag byte 6 (Status1), bit 1
    EXPECT_EQ(heading[214], "Engine Running Time  seconds");

    const std::vector<int> seeds = {2, 3, 4, 5};
    const std::vector<std::string> clock = {"2026-05-01T10:00:09.70", "2026-05-01T10:00:09.80",
                                            "2026-05-01T10:00:09.90", "2026-05-01T10:00:30.25"};
    const auto logRows =
        csvLines(logText.substr(logText.find("\r\n", logText.find("\r\n") + 2) + 2));
    for (std::size_t r = 0; r < 4; ++r) {
        const auto row = fields(lines[r + 1]);
        ASSERT_EQ(row.size(), 215u) << r;
        EXPECT_EQ(row[0], clock[r]);
        EXPECT_EQ(row[1], r < 3 ? "1" : "2");
        const auto packet = distinctPacket(seeds[r]);
        for (int b = 0; b < 63; ++b)
            EXPECT_EQ(row[3 + static_cast<std::size_t>(b)],
                      std::to_string(packet[static_cast<std::size_t>(b)]));
        // Flag byte 6 is byte 9 (Status1): its bits are this packet's own now.
        for (int k = 0; k < 8; ++k) {
            const std::string expected =
                r == 2 || r == 3 ? "" : std::to_string((packet[8] >> k) & 1);
            EXPECT_EQ(row[3 + 63 + 40 + static_cast<std::size_t>(k)], expected)
                << "row " << r << " bit " << k;
        }
    }
    // Derived values keep the text they were logged with (coolant: just below a whole number).
    const auto firstLogged = fields(logRows[0]);
    const auto firstTidy = fields(lines[1]);
    for (std::size_t d = 192; d < 213; ++d) EXPECT_EQ(firstTidy[d + 2], firstLogged[d]) << d;
}

TEST(TidyCsv, LeavesAnUnreadableClockEmptyAndQuotesWhatNeedsIt) {
    LogWriter writer(shippedDefinitions(), false, "01/05/26", "10:00:00");
    writer.loggingOn();
    writer.packet(1.5f, distinctPacket(1));
    DriveLog log;
    LogError error;
    ASSERT_TRUE(readDriveLog("ECMLOG.CSV", writer.text(), log, error)) << error.message;
    const auto lines = csvLines(tidyCsv(log));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].starts_with("Clock time,Block,Elapsed(s),PROM ID,")) << lines[0];
    EXPECT_TRUE(lines[1].starts_with(",1,1.5,")) << lines[1];
    EXPECT_EQ(csvField("Closed loop, \"warm\""), "\"Closed loop, \"\"warm\"\"\"");
    EXPECT_EQ(csvField("plain"), "plain");
}

}  // namespace
}  // namespace ecm::ecmlog
