// The tidy CSV: clock time and block in front, fields trimmed, logged texts
// kept, flag bits moved back onto their own packet's row.
#include "analysis/tidy_csv.h"

#include <gtest/gtest.h>

#include "channels/derived_values.h"
#include "log/log_layout.h"
#include "log_writer.h"

namespace ecm::ecmlog {
namespace {

using testing::distinctPacket;
using testing::LogWriter;
using testing::shippedDefinitions;

// Each line, the last included, must end in \r\n: the search steps two characters past every
// terminator it finds, and the text counts as used up only when that lands on its end.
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

// Each tidy row is checked against the packet regenerated from its seed, so a bit left on the
// following row, where the log puts it, shows up as a mismatch.
TEST(TidyCsv, MovesTheFlagBitsOntoTheirPacketsRow) {
    LogWriter writer(shippedDefinitions());
    // Written before logging is on, so it gets no row; the first row belongs to packet 2.
    writer.packet(9.5f, distinctPacket(1));
    writer.loggingOn();
    // Elapsed times 9.7, 9.8 and 9.9, which become the clock times below when added to the
    // 10:00:00 start.
    for (int p = 2; p <= 4; ++p)
        writer.packet(9.5f + 0.1f * static_cast<float>(p), distinctPacket(p));
    writer.loggingOff();
    writer.loggingOn();
    writer.packet(30.25f, distinctPacket(5));
    const std::string logText = writer.text();
    DriveLog log;
    Result<DriveLog> parsed = readDriveLog("ECMLOG.CSV", logText);
    ASSERT_TRUE(parsed.ok()) << parsed.problem();
    log = std::move(*parsed);

    const auto lines = csvLines(tidyCsv(log));
    ASSERT_EQ(lines.size(), 1u + 4u);
    const auto heading = fields(lines[0]);
    ASSERT_EQ(heading.size(), 2 + kFullRowFields);  // clock time and block in front
    EXPECT_EQ(heading[0], "Clock time");
    EXPECT_EQ(heading[1], "Block");
    EXPECT_EQ(heading[2], "Elapsed(s)");
    EXPECT_EQ(heading[3], "PromIdHi");
    // Three leading columns (clock time, block, elapsed) and 63 raw bytes put the first flag bit
    // at index 66; flag byte 6 follows five bytes of eight bits later, at 106.
    EXPECT_EQ(heading[66], "unknown byte3 b1");
    EXPECT_EQ(heading[66 + 5 * 8], "Closed loop");  // flag byte 6 (Status1), bit 1
    EXPECT_EQ(heading[2 + derivedLogField(kRunningTime, {})], "Engine Running Time  seconds");

    const std::vector<int> seeds = {2, 3, 4, 5};
    const std::vector<std::string> clock = {"2026-05-01T10:00:09.70", "2026-05-01T10:00:09.80",
                                            "2026-05-01T10:00:09.90", "2026-05-01T10:00:30.25"};
    // Skips the log's first two lines, preamble and heading: the inner find ends the first, the
    // outer one the second, so logRows[0] is the first data row.
    const auto logRows =
        csvLines(logText.substr(logText.find("\r\n", logText.find("\r\n") + 2) + 2));
    for (std::size_t r = 0; r < 4; ++r) {
        const auto row = fields(lines[r + 1]);
        ASSERT_EQ(row.size(), 2 + kFullRowFields) << r;
        EXPECT_EQ(row[0], clock[r]);
        EXPECT_EQ(row[1], r < 3 ? "1" : "2");
        const auto packet = distinctPacket(seeds[r]);
        for (int b = 0; b < 63; ++b)
            EXPECT_EQ(row[3 + static_cast<std::size_t>(b)],
                      std::to_string(packet[static_cast<std::size_t>(b)]));
        // Flag byte 6 is byte 9 (Status1): its bits are this packet's own now.
        for (int k = 0; k < 8; ++k) {
            // Rows 2 and 3 are the last of their blocks. Their bits would have been logged with a
            // next row that never came, so the cells stay empty rather than borrow another
            // packet's bits.
            const std::string expected =
                r == 2 || r == 3 ? "" : std::to_string((packet[8] >> k) & 1);
            EXPECT_EQ(row[3 + 63 + 40 + static_cast<std::size_t>(k)], expected)
                << "row " << r << " bit " << k;
        }
    }
    // Derived values keep the text they were logged with (coolant: just below a whole number).
    const auto firstLogged = fields(logRows[0]);
    // The same field sits two places further right in the tidy row, behind clock time and block.
    // Comparing text, not numbers, catches a value that was parsed and printed anew.
    const auto firstTidy = fields(lines[1]);
    for (std::size_t d = derivedLogField(kFirstDerived, {}); d < kFullRowFields; ++d)
        EXPECT_EQ(firstTidy[d + 2], firstLogged[d]) << d;
}

TEST(TidyCsv, LeavesAnUnreadableClockEmptyAndQuotesWhatNeedsIt) {
    // The short form has no raw or flag columns, so PROM ID comes straight after the elapsed time;
    // the date is not in YYYY-MM-DD form.
    LogWriter writer(shippedDefinitions(), false, "01/05/26", "10:00:00");
    writer.loggingOn();
    writer.packet(1.5f, distinctPacket(1));
    DriveLog log;
    Result<DriveLog> parsed = readDriveLog("ECMLOG.CSV", writer.text());
    ASSERT_TRUE(parsed.ok()) << parsed.problem();
    log = std::move(*parsed);
    const auto lines = csvLines(tidyCsv(log));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].starts_with("Clock time,Block,Elapsed(s),PROM ID,")) << lines[0];
    // The leading comma is the empty clock-time cell; block and elapsed time are still filled in.
    EXPECT_TRUE(lines[1].starts_with(",1,1.5,")) << lines[1];
    EXPECT_EQ(csvField("Closed loop, \"warm\""), "\"Closed loop, \"\"warm\"\"\"");
    EXPECT_EQ(csvField("plain"), "plain");
}

// Rows the clock cannot place keep every field but their clock time, and the
// warnings say which; a preamble that does not read empties the whole column.
TEST(TidyCsv, WarnsOnceForTheRowsWithoutAClockTime) {
    struct Case {
        const char* what;
        std::string date;
        // Pairs by index with the clock texts below, one entry per row written.
        std::vector<float> elapsed;
        std::vector<std::string> clock;  // per row
        int line;                        // of the warning, 0 for none
        std::string warning;
    };
    const std::vector<Case> cases = {
        {"all within the calendar",
         "2026-05-01",
         {1.5f, 2.5f},
         {"2026-05-01T10:00:01.50", "2026-05-01T10:00:02.50"},
         0,
         ""},
        {"one row beyond it",
         "2026-05-01",
         {1.5f, 1e15f, 2.5f},
         {"2026-05-01T10:00:01.50", "", "2026-05-01T10:00:02.50"},
         4,
         "field 1 (Elapsed(s)): the elapsed seconds put this row outside the years 0000 to "
         "9999; its clock-time cell is left empty"},
        {"two, either way",
         "2026-05-01",
         {1.5f, -1e15f, 2.5f, 3e38f},
         {"2026-05-01T10:00:01.50", "", "2026-05-01T10:00:02.50", ""},
         4,
         "field 1 (Elapsed(s)): 2 rows, the first on this line, have elapsed seconds that put "
         "them outside the years 0000 to 9999; their clock-time cells are left empty"},
        {"a preamble that does not read",
         "01/05/26",
         {1.5f, 1e15f},
         {"", ""},
         1,
         "the date and time \"01/05/26 10:00:00\" are not YYYY-MM-DD HH:MM:SS; the clock-time "
         "column is left empty"},
    };
    for (const Case& c : cases) {
        LogWriter writer(shippedDefinitions(), false, c.date, "10:00:00");
        writer.loggingOn();
        // The same packet every time, so rows differ only in their elapsed seconds.
        for (float elapsed : c.elapsed) writer.packet(elapsed, distinctPacket(1));
        DriveLog log;
        Result<DriveLog> parsed = readDriveLog("ECMLOG.CSV", writer.text());
        ASSERT_TRUE(parsed.ok()) << parsed.problem();
        log = std::move(*parsed);
        const auto lines = csvLines(tidyCsv(log));
        // A row without a clock time must still be written, so the count matches the rows logged.
        ASSERT_EQ(lines.size(), 1 + c.clock.size()) << c.what;
        for (std::size_t r = 0; r < c.clock.size(); ++r)
            EXPECT_EQ(fields(lines[r + 1])[0], c.clock[r]) << c.what << ", row " << r;
        const auto warnings = clockTimeWarnings(log);
        if (c.line == 0) {
            // The message is built only when the check fails, so warnings[0] is read only if there
            // is one.
            EXPECT_TRUE(warnings.empty()) << c.what << ": " << warnings[0].message;
            continue;
        }
        // Stops the test here on any other count, before the first warning is indexed.
        ASSERT_EQ(warnings.size(), 1u) << c.what;
        EXPECT_EQ(warnings[0].line, c.line) << c.what;
        EXPECT_EQ(warnings[0].message, c.warning) << c.what;
    }
}

}  // namespace
}  // namespace ecm::ecmlog
