// One table of damaged lines, each fed to the one log reader once for each
// of its callers' policies: the whole-file commands (summary, csv, report:
// readDriveLog and readLog) refuse the log at the line, naming it; follow
// (and --serve, which it feeds) skips the line, tells why on its status line
// and reads on. The same fault gets the same words from both.
#include "read/log_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "follow/follow_rows.h"
#include "follow/follow_window.h"
#include "log_writer.h"
#include "read/drive_log.h"

namespace ecm::ecmlog {
namespace {

using testing::distinctPacket;
using testing::LogWriter;
using Kind = FollowEvent::Kind;

// Three rows of the full layout, lines 3 to 5, with CR LF line ends.
std::string threeRows() {
    LogWriter writer(testing::shippedDefinitions(), true, "2026-05-01", "10:00:00");
    writer.loggingOn();
    for (int n = 0; n < 3; ++n)
        writer.packet(1.0f + 0.087f * static_cast<float>(n), distinctPacket(n));
    return writer.text();
}

std::string withLine(const std::string& text, int lineNumber, const std::string& replacement) {
    std::size_t start = 0;
    for (int n = 1; n < lineNumber; ++n) start = text.find("\r\n", start) + 2;
    const std::size_t end = text.find("\r\n", start);
    return text.substr(0, start) + replacement + text.substr(end);
}

std::string lineOf(const std::string& text, int lineNumber) {
    std::size_t start = 0;
    for (int n = 1; n < lineNumber; ++n) start = text.find("\r\n", start) + 2;
    return text.substr(start, text.find("\r\n", start) - start);
}

// Line `lineNumber` with its fields (0-based) set to the values given.
std::string withFields(const std::string& text, int lineNumber,
                       const std::vector<std::pair<std::size_t, std::string>>& values) {
    const std::string line = lineOf(text, lineNumber);
    std::vector<std::string> fields;
    for (std::string_view field : splitFields(line)) fields.emplace_back(field);
    for (const auto& [field, value] : values) fields[field] = value;
    std::string rebuilt;
    for (std::size_t f = 0; f < fields.size(); ++f) rebuilt += (f ? "," : "") + fields[f];
    return withLine(text, lineNumber, rebuilt);
}

std::string withoutCarriageReturns(std::string text) {
    std::erase(text, '\r');
    return text;
}

struct Case {
    const char* what;
    std::string text;
    // The whole-file commands: the fault as told (empty: the log reads), and
    // the rows they take when it reads.
    std::string refused;
    std::size_t wholeRows;
    // follow: the events, and the problem of the one damaged line.
    std::vector<Kind> followed;
    std::string skipped;
};

std::vector<Case> damagedLines() {
    const std::string good = threeRows();
    const std::string rowsText = good.substr(good.find("\r\n", good.find("\r\n") + 2) + 2);
    const std::string preambleAndHeading = good.substr(0, good.size() - rowsText.size());
    constexpr std::size_t kByte3 = kFirstRawField + 2, kFirstBit = kFirstBitField;
    const std::string notAByte = "field 4 (Malf1): \"300\" is not a byte (a whole number 0 to 255)";
    const std::vector<Kind> skipsOne = {Kind::NewDrive, Kind::Row, Kind::BadLine, Kind::Row};
    return {
        {"a byte above 255", withFields(good, 4, {{kByte3, "300"}}), "ECMLOG.CSV:4: " + notAByte, 0,
         skipsOne, notAByte},
        {"a bit other than 0 or 1", withFields(good, 4, {{kFirstBit, "2"}}),
         "ECMLOG.CSV:4: field 65 (unknown byte3 b1): \"2\" is not a flag bit (0 or 1)", 0, skipsOne,
         "field 65 (unknown byte3 b1): \"2\" is not a flag bit (0 or 1)"},
        // Both in one row: the first fault is the one told, by both.
        {"a byte of 300 and a bit of 2", withFields(good, 4, {{kByte3, "300"}, {kFirstBit, "2"}}),
         "ECMLOG.CSV:4: " + notAByte, 0, skipsOne, notAByte},
        {"a wrong field count", withLine(good, 4, lineOf(good, 4) + ",7"),
         "ECMLOG.CSV:4: a row of 214 fields where the log's rows have 213", 0, skipsOne,
         "a row of 214 fields where the log's rows have 213"},
        {"a line of NULs", withLine(good, 4, std::string(40, '\0')),
         "ECMLOG.CSV:4: a row of 1 fields where the log's rows have 213", 0, skipsOne,
         "a row of 1 fields where the log's rows have 213"},
        // The whole-file commands read one drive; follow starts over at the next.
        {"a heading in mid-file",
         withLine(good, 4, preambleAndHeading + lineOf(good, 4)),
         "ECMLOG.CSV:4: a row of 1 fields where the log's rows have 213",
         0,
         {Kind::NewDrive, Kind::Row, Kind::NewDrive, Kind::Row, Kind::Row},
         ""},
        // No damage: a last line cut off is left out (told, by the whole-file
        // commands; waited for, by follow), and LF reads as CR LF does.
        {"a cut last line",
         good.substr(0, good.size() - 30),
         "",
         2,
         {Kind::NewDrive, Kind::Row, Kind::Row},
         ""},
        {"LF line ends",
         withoutCarriageReturns(good),
         "",
         3,
         {Kind::NewDrive, Kind::Row, Kind::Row, Kind::Row},
         ""},
        {"CR LF line ends", good, "", 3, {Kind::NewDrive, Kind::Row, Kind::Row, Kind::Row}, ""},
    };
}

TEST(LogReaderPolicies, TheWholeFileCommandsRefuseADamagedLogAtItsLine) {
    for (const Case& c : damagedLines()) {
        SCOPED_TRACE(c.what);
        const Result<DriveLog> read = readDriveLog("ECMLOG.CSV", c.text);
        if (c.refused.empty()) {
            ASSERT_TRUE(read.ok()) << read.problem();
            EXPECT_EQ(read->rows.size(), c.wholeRows);
        } else {
            EXPECT_EQ(read.problem(), c.refused);
        }
    }
}

// Follow skips the line, says why on its status line, and reads on; the rows
// it takes are the whole-file reader's where that one reads the log.
TEST(LogReaderPolicies, FollowSkipsADamagedLineAndSaysWhy) {
    for (const Case& c : damagedLines()) {
        SCOPED_TRACE(c.what);
        for (const std::size_t piece : {std::size_t{1}, std::size_t{9}, c.text.size()}) {
            RowReader reader;
            std::vector<FollowEvent> events;
            for (std::size_t at = 0; at < c.text.size(); at += piece) {
                std::vector<FollowEvent> more =
                    reader.feed(std::string_view(c.text).substr(at, piece));
                events.insert(events.end(), more.begin(), more.end());
            }
            std::vector<Kind> kinds;
            for (const FollowEvent& event : events) kinds.push_back(event.kind);
            EXPECT_EQ(kinds, c.followed) << "pieces of " << piece;
            FollowState state;
            applyEvents(state, events, 0);
            if (!c.skipped.empty()) {
                EXPECT_EQ(state.notice, "skipped a damaged line: " + c.skipped);
                for (const FollowEvent& event : events) {
                    if (event.kind == Kind::BadLine) {
                        EXPECT_EQ(event.line, 4);
                    }
                }
            }
            const Result<DriveLog> whole = readDriveLog("ECMLOG.CSV", c.text);
            if (!whole) continue;
            std::size_t row = 0;
            for (const FollowEvent& event : events) {
                if (event.kind != Kind::Row) continue;
                ASSERT_LT(row, whole->rows.size());
                EXPECT_EQ(event.elapsed, whole->rows[row].elapsed);
                EXPECT_EQ(event.derived, whole->rows[row].derived);
                EXPECT_EQ(event.flagBytes, whole->rows[row].loggedBits);
                ++row;
            }
        }
    }
}

// A preamble or heading in mid-file, read by follow, starts the drive over
// with the new heading's layout and names.
TEST(LogReaderPolicies, SkippingAHeadingMidFileStartsTheDriveOver) {
    LogWriter shortLayout(testing::shippedDefinitions(), false);
    shortLayout.loggingOn();
    shortLayout.packet(2.0f, distinctPacket(7));
    std::vector<bool> layouts;
    std::size_t rows = 0;
    LogReader reader(
        "ECMLOG.CSV", OnDamage::Skip,
        {.drive = {},
         .row = [&](const DriveLog& head,
                    const DriveLog::Row&) { ++rows, layouts.push_back(head.hasRawAndFlagColumns); },
         .pairedRow = {},
         .loggingOff = {},
         .damaged = {}});
    ASSERT_TRUE(reader.feed(threeRows() + shortLayout.text()).ok());
    EXPECT_EQ(rows, 4u);
    EXPECT_EQ(layouts, (std::vector<bool>{true, true, true, false}));
    EXPECT_EQ(reader.head().names.size(), static_cast<std::size_t>(kShortRowFields));
}

}  // namespace
}  // namespace ecm::ecmlog
