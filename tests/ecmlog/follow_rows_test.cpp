// The whole-row reader against logs written as ecmlink writes them, fed in
// every way a growing file can arrive: one byte at a time, split mid-row,
// with CR LF, a heading mid-file, damage; and the rule that tells a replaced file.
#include "follow/follow_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log_writer.h"
#include "read/drive_log.h"

namespace ecm::ecmlog {
namespace {

using testing::LogWriter;
using testing::Packet;
using Kind = FollowEvent::Kind;

// Each byte depends on both the packet number and its position, so mixed-up rows or columns show
// in a comparison. For n = 1, byte 3 is 7 + 39 = 46. Byte 2 is set to zero after the loop, which
// would otherwise give it 33.
Packet packetNumber(int n) {
    Packet bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>((n * 7 + i * 13) % 256);
    bytes[2] = 0;  // no trouble codes unless a test sets them
    return bytes;
}

// The text is a heading and then one row per packet, 0.087 s apart, so row 3 stands at 0.261 s.
// Logging is left on at the end, so the last line is a row; the tests that cut the text near its
// end rely on this.
std::string driveText(bool rawAndFlags, int rows) {
    LogWriter writer(testing::shippedDefinitions(), rawAndFlags);
    writer.loggingOn();
    for (int n = 0; n < rows; ++n) writer.packet(0.087f * static_cast<float>(n), packetNumber(n));
    return writer.text();
}

// Stands in for a growing file: the same reader gets the pieces in order and the events are joined
// into one list. The piece size must not be zero, or the loop would never move on.
std::vector<FollowEvent> feedInPieces(RowReader& reader, const std::string& text,
                                      std::size_t piece) {
    std::vector<FollowEvent> events;
    for (std::size_t at = 0; at < text.size(); at += piece) {
        // substr stops at the end of the text, so the last piece may be shorter than the others.
        auto more = reader.feed(std::string_view(text).substr(at, piece));
        events.insert(events.end(), more.begin(), more.end());
    }
    return events;
}

// Keeps the order of arrival, so a row's index here can be compared with the same index in the
// whole-file reader's rows.
std::vector<FollowEvent> rowsOf(const std::vector<FollowEvent>& events) {
    std::vector<FollowEvent> rows;
    for (const FollowEvent& event : events)
        if (event.kind == Kind::Row) rows.push_back(event);
    return rows;
}

// However the bytes arrive, the rows are the ones the whole-file reader finds.
TEST(FollowRows, RowsMatchTheWholeFileReaderInAnyPieces) {
    for (const bool rawAndFlags : {true, false}) {
        const std::string text = driveText(rawAndFlags, 40);
        DriveLog whole;
        Result<DriveLog> parsed = readDriveLog("drive.csv", text);
        ASSERT_TRUE(parsed.ok()) << parsed.problem();
        whole = std::move(*parsed);
        for (const std::size_t piece :
             {std::size_t{1}, std::size_t{7}, std::size_t{500}, text.size()}) {
            SCOPED_TRACE("raw and flags " + std::to_string(rawAndFlags) + ", pieces of " +
                         std::to_string(piece));
            RowReader reader;
            const std::vector<FollowEvent> events = feedInPieces(reader, text, piece);
            ASSERT_FALSE(events.empty());
            EXPECT_EQ(events.front().kind, Kind::NewDrive);
            EXPECT_EQ(events.front().layout.rawAndFlags, rawAndFlags);
            const std::vector<FollowEvent> rows = rowsOf(events);
            ASSERT_EQ(rows.size(), whole.rows.size());
            for (std::size_t i = 0; i < rows.size(); ++i) {
                EXPECT_DOUBLE_EQ(rows[i].elapsed, whole.rows[i].elapsed);
                EXPECT_EQ(rows[i].derived, whole.rows[i].derived);
                if (rawAndFlags) {
                    EXPECT_EQ(rows[i].flagBytes, whole.rows[i].loggedBits);
                }
            }
            EXPECT_EQ(reader.pendingBytes(), 0u);
        }
    }
}

TEST(FollowRows, ColumnNamesAndUnitsComeFromTheHeading) {
    RowReader reader;
    const std::vector<FollowEvent> events = reader.feed(driveText(true, 1));
    ASSERT_FALSE(events.empty());
    const FollowEvent& drive = events.front();
    ASSERT_EQ(drive.columns.size(), static_cast<std::size_t>(kDerivedValues));
    // Channel numbers begin at kFirstDerived but the columns begin at index 0, hence the
    // subtraction.
    const ColumnName& speed = drive.columns[static_cast<std::size_t>(kEngineSpeed - kFirstDerived)];
    EXPECT_EQ(speed.name, "Engine Speed");
    EXPECT_EQ(speed.unit, "RPM");
    EXPECT_EQ(drive.troubleBytes,
              (std::vector<std::string>{"Malf1", "Malf2", "Malf3", "Malf4", "Malf5"}));
}

TEST(FollowRows, HeadingSplitsIntoNameAndUnit) {
    struct Case {
        const char* heading;
        const char* name;
        const char* unit;
    };
    // Two spaces part the name from the unit, while single spaces belong to the name. The third
    // heading has no double space, so all of it is name and the unit is empty. The second shows
    // that spaces at either end are dropped.
    const Case cases[] = {
        {"Engine Speed  RPM", "Engine Speed", "RPM"},
        {"  Coolant Temperature  F ", "Coolant Temperature", "F"},
        {"Base Pulse Fuel Closed-Loop Fine Correction",
         "Base Pulse Fuel Closed-Loop Fine Correction", ""},
        {"Total Spark Advance w/r/t TDC  degrees", "Total Spark Advance w/r/t TDC", "degrees"},
    };
    for (const Case& c : cases) {
        const ColumnName column = splitColumnHeading(c.heading);
        EXPECT_EQ(column.name, c.name) << c.heading;
        EXPECT_EQ(column.unit, c.unit) << c.heading;
    }
}

// A row is whole at its line end: nothing of a partial last line comes out
// until the rest of it does.
TEST(FollowRows, PartialLastLineIsWaitedFor) {
    const std::string text = driveText(false, 3);
    // The search starts one character before the final line end, so it finds the line end of the
    // second row; the third row starts just after it.
    const std::size_t lastRowStart = text.rfind('\n', text.size() - 2) + 1;
    RowReader reader;
    const auto before = rowsOf(reader.feed(text.substr(0, text.size() - 5)));
    EXPECT_EQ(before.size(), 2u);
    // The two whole rows are used up, so what waits is exactly the third row without its last five
    // bytes.
    EXPECT_EQ(reader.pendingBytes(), text.size() - 5 - lastRowStart);
    // Just the third row comes out now: rows already given are not given again.
    const auto after = rowsOf(reader.feed(text.substr(text.size() - 5)));
    EXPECT_EQ(after.size(), 1u);
}

// ecmlink ends its lines as the platform does: LF or CR LF read the same.
TEST(FollowRows, CarriageReturnLineEndsReadAsLineEnds) {
    std::string text, crlf;
    for (char c : driveText(false, 3)) {
        // Dropping any CR first leaves plain LF in one text and exactly one CR before each LF in
        // the other, whatever the writer produced.
        if (c == '\r') continue;
        text += c;
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    RowReader plain, withCr;
    const auto expected = rowsOf(plain.feed(text));
    const auto got = rowsOf(feedInPieces(withCr, crlf, 3));  // some pieces end between CR and LF
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].derived, expected[i].derived);
}

TEST(FollowRows, EmptyLineIsLoggingSwitchedOff) {
    LogWriter writer(testing::shippedDefinitions(), false);
    writer.loggingOn();
    writer.packet(1.0f, packetNumber(1));
    writer.loggingOff();
    writer.loggingOn();
    writer.packet(9.0f, packetNumber(2));
    RowReader reader;
    std::vector<Kind> kinds;
    for (const FollowEvent& event : reader.feed(writer.text())) kinds.push_back(event.kind);
    // Switching logging on again gives no event of its own and no second NewDrive; the next Row is
    // what shows it.
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::NewDrive, Kind::Row, Kind::LoggingOff, Kind::Row}));
}

// A new drive written over the old one, or appended after it: its heading
// starts everything over, wherever it stands.
TEST(FollowRows, HeadingMidFileStartsANewDrive) {
    // The two drives have different layouts and row counts, so a reader that kept the first
    // heading would be found out. Pieces of 11 bytes also split the second heading.
    const std::string text = driveText(true, 2) + driveText(false, 3);
    RowReader reader;
    std::vector<FollowEvent> events = feedInPieces(reader, text, 11);
    std::vector<Kind> kinds;
    for (const FollowEvent& event : events) kinds.push_back(event.kind);
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::NewDrive, Kind::Row, Kind::Row, Kind::NewDrive,
                                        Kind::Row, Kind::Row, Kind::Row}));
    // Event 3 follows one NewDrive and two Rows, so it is the second drive's heading and must
    // carry that drive's layout.
    EXPECT_FALSE(events[3].layout.rawAndFlags);
}

TEST(FollowRows, AfterARestartTheOldFilesPartialLineIsGone) {
    const std::string text = driveText(false, 2);
    RowReader reader;
    // Only the cut line matters here.
    static_cast<void>(reader.feed(text.substr(0, text.size() - 4)));
    reader.restart();
    EXPECT_EQ(reader.pendingBytes(), 0u);
    EXPECT_FALSE(reader.hasHeading());
    EXPECT_TRUE(rowsOf(reader.feed("12.5,1,2\n")).empty())
        << "rows before a heading belong to no drive";
    EXPECT_EQ(rowsOf(reader.feed(text)).size(), 2u);
}

// Damage is told and skipped; the rows after it still come.
TEST(FollowRows, DamagedLinesAreToldAndSkipped) {
    const std::string good = driveText(false, 1);
    // This is the good text's last line with its line end, used both to make damaged lines and as
    // the sound row that follows them.
    const std::string row = good.substr(good.rfind('\n', good.size() - 2) + 1);
    struct Case {
        const char* what;
        std::string line;
    };
    // The damaged rows are made from copies, so the row itself stays whole. The second case
    // changes the first character after the first comma, the third puts an x in place of the
    // elapsed time.
    const Case cases[] = {
        {"too few fields", "1.5,2,3\n"},
        {"a value that is no number", std::string(row).replace(row.find(',') + 1, 1, "x")},
        {"an elapsed time that is no number", "x" + row.substr(row.find(','))},
        {"a line longer than any row", std::string(kLongestLine + 10, '7') + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RowReader reader;
        std::vector<FollowEvent> events = reader.feed(good);
        auto more = feedInPieces(reader, c.line + row, 4096);
        events.insert(events.end(), more.begin(), more.end());
        // NewDrive, Row, BadLine and Row make four. The check also keeps the index size() - 2
        // below within the list.
        ASSERT_GE(events.size(), 4u);
        EXPECT_EQ(events[events.size() - 2].kind, Kind::BadLine);
        EXPECT_FALSE(events[events.size() - 2].problem.empty());
        EXPECT_EQ(events.back().kind, Kind::Row);
        EXPECT_LE(reader.pendingBytes(), kLongestLine + 1);
    }
}

TEST(FollowRows, TroubleBytesAreReadFromTheirColumns) {
    LogWriter writer(testing::shippedDefinitions(), true);
    writer.loggingOn();
    Packet bytes = packetNumber(1);
    // Indexes count from 0 and data bytes from 1. Bytes 3 to 6 are set too, because packetNumber
    // fills them with other values: byte 3 would be 46.
    bytes[2] = 0x24;  // data byte 3, the first malfunction byte
    bytes[3] = 0;
    bytes[4] = 0;
    bytes[5] = 0;
    bytes[6] = 0x01;
    writer.packet(1.0f, bytes);
    RowReader reader;
    const auto rows = rowsOf(reader.feed(writer.text()));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].troubleValues, (std::vector<int>{0x24, 0, 0, 0, 0x01}));
}

TEST(FollowRows, AReplacedFileIsANewInodeOrOneShorterThanWhatWasRead) {
    // The stamp holds device, inode and size, in that order. Inode numbers are unique only within
    // one device, so a change in either means another file. With both unchanged, the size is held
    // against the bytes already read: 6000 against 5000 is growth, 10 against 5000 a replacement.
    const FileStamp before{1, 100, 5000};
    struct Case {
        const char* what;
        FileStamp now;
        std::uint64_t read;
        bool replaced;
    };
    const Case cases[] = {
        {"grown", {1, 100, 6000}, 5000, false},
        {"the same", {1, 100, 5000}, 5000, false},
        {"another inode", {1, 101, 9000}, 5000, true},
        {"another device", {2, 100, 9000}, 5000, true},
        {"shrunk below what was read", {1, 100, 10}, 5000, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fileWasReplaced(before, c.now, c.read), c.replaced) << c.what;
}

}  // namespace
}  // namespace ecm::ecmlog
