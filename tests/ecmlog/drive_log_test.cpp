// Reading a data log by position: what ecmlink writes (both layouts, on/off
// blocks, names with commas, CR LF or LF), and every kind of bad input, each
// refused with its line, or (a last row cut off) read up to the cut; and the
// same log fed in pieces, which must read as the whole.
#include "read/drive_log.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "channels/derived_values.h"
#include "log/log_layout.h"
#include "log_writer.h"
#include "read/log_reader.h"

namespace ecm::ecmlog {
namespace {

using testing::distinctPacket;
using testing::LogWriter;
using testing::Packet;
using testing::shippedDefinitions;

DriveLog readOk(const std::string& text) {
    DriveLog log;
    Result<DriveLog> parsed = readDriveLog("ECMLOG.CSV", text);
    EXPECT_TRUE(parsed.ok()) << parsed.problem();
    if (parsed) log = std::move(*parsed);
    return log;
}

// Two blocks, three and two packets; a packet polled while logging was off between them.
std::string twoBlockLog(bool rawAndFlags = true) {
    LogWriter writer(shippedDefinitions(), rawAndFlags);
    writer.packet(9.5f, distinctPacket(1));
    writer.loggingOn();
    writer.packet(9.63f, distinctPacket(2));
    writer.packet(9.72f, distinctPacket(3));
    writer.packet(9.81f, distinctPacket(4));
    writer.loggingOff();
    writer.packet(10.5f, distinctPacket(5));
    writer.loggingOn();
    writer.packet(11.13f, distinctPacket(6));
    writer.packet(11.21f, distinctPacket(7));
    return writer.text();
}

TEST(DriveLog, ReadsRowsBlocksAndNamesByPosition) {
    const DriveLog log = readOk(twoBlockLog());
    EXPECT_EQ(log.dateText, "2026-05-01");
    EXPECT_EQ(log.timeText, "10:00:00");
    ASSERT_TRUE(log.hasRawAndFlagColumns);
    ASSERT_EQ(log.names.size(), kFullRowFields);
    EXPECT_EQ(log.names[0], "Elapsed(s)");
    EXPECT_EQ(log.names[1], "PromIdHi");
    EXPECT_EQ(log.names[64], "unknown byte3 b1");         // flag byte 1, bit 1
    EXPECT_EQ(log.names[1 + 63 + 5 * 8], "Closed loop");  // flag byte 6 (Status1), bit 1
    EXPECT_EQ(log.names[191], "unknown byte33 b8");       // flag byte 16, bit 8
    EXPECT_EQ(log.names[log.derivedField(kEngineSpeed)], "Engine Speed  RPM");
    EXPECT_TRUE(log.warnings.empty());

    ASSERT_EQ(log.rows.size(), 5u);
    EXPECT_EQ(log.blocks, 2);
    const std::vector<int> blocks = {1, 1, 1, 2, 2}, lines = {3, 4, 5, 7, 8};
    const std::vector<double> elapsed = {9.63, 9.72, 9.81, 11.13, 11.21};
    const std::vector<int> seeds = {2, 3, 4, 6, 7};
    for (std::size_t r = 0; r < log.rows.size(); ++r) {
        const auto& row = log.rows[r];
        const Packet packet = distinctPacket(seeds[r]);
        EXPECT_EQ(row.block, blocks[r]) << r;
        EXPECT_EQ(row.line, lines[r]) << r;
        EXPECT_DOUBLE_EQ(row.elapsed, elapsed[r]) << r;
        EXPECT_TRUE(std::equal(packet.begin(), packet.end(), row.raw.begin())) << r;
        EXPECT_EQ(row.value(kEngineSpeed), 25 * packet[10]) << r;
        EXPECT_EQ(row.value(kRunningTime), 256 * packet[51] + packet[52]) << r;
    }
    // The bits on a row are the packet before's: the first row carries packet 1's
    // (polled before logging went on), row 4 those of packet 5 (polled while off).
    const auto statusBits = [](const DriveLog::Row& row) {
        int byte = 0;
        for (int k = 0; k < 8; ++k)
            byte |= bitOf(row.loggedBits, 5 * 8 + k) << k;  // flag byte 6: Status1, byte 9
        return byte;
    };
    EXPECT_EQ(statusBits(log.rows[0]), distinctPacket(1)[8]);
    EXPECT_EQ(statusBits(log.rows[1]), distinctPacket(2)[8]);
    EXPECT_EQ(statusBits(log.rows[3]), distinctPacket(5)[8]);
    // Own bits: from the next row of the block, none for a block's last row.
    ASSERT_NE(ownBits(log, 0), nullptr);
    EXPECT_EQ(ownBits(log, 0), &log.rows[1].loggedBits);
    EXPECT_EQ(ownBits(log, 2), nullptr);
    EXPECT_EQ(ownBits(log, 4), nullptr);
}

TEST(DriveLog, ReadsTheShortLayoutAndLfLineEnds) {
    std::string text = twoBlockLog(false);
    const DriveLog crlf = readOk(text);
    EXPECT_FALSE(crlf.hasRawAndFlagColumns);
    ASSERT_EQ(crlf.names.size(), kShortRowFields);
    EXPECT_EQ(crlf.names[1], "PROM ID");
    EXPECT_EQ(crlf.rows.size(), 5u);
    EXPECT_EQ(crlf.rows[2].value(kEngineSpeed), 25 * distinctPacket(4)[10]);
    EXPECT_EQ(ownBits(crlf, 0), nullptr);

    std::string lf;
    for (char c : text)
        if (c != '\r') lf += c;
    const DriveLog bare = readOk(lf);
    EXPECT_EQ(bare.rows.size(), 5u);
    EXPECT_EQ(bare.blocks, 2);
}

TEST(DriveLog, SwitchingOnAndOffWithoutAPacketAddsNoBlock) {
    LogWriter writer(shippedDefinitions());
    writer.loggingOn();
    writer.packet(5, distinctPacket(1));
    writer.loggingOff();
    writer.loggingOn();
    writer.loggingOff();
    writer.loggingOn();
    writer.packet(7, distinctPacket(2));
    writer.loggingOff();
    const DriveLog log = readOk(writer.text());
    EXPECT_EQ(log.blocks, 2);
    ASSERT_EQ(log.rows.size(), 2u);
    EXPECT_EQ(log.rows[1].block, 2);
    EXPECT_EQ(log.rows[1].line, 6);  // after two empty lines
}

TEST(DriveLog, ALogWithoutRowsHasItsNames) {
    LogWriter writer(shippedDefinitions());
    const DriveLog log = readOk(writer.text());
    EXPECT_TRUE(log.rows.empty());
    EXPECT_EQ(log.blocks, 0);
    EXPECT_EQ(log.names.size(), kFullRowFields);
}

// Names in the definition file may hold commas (quoted there, not in the log):
// the heading then has more fields than the rows.
TEST(DriveLog, AHeadingWithCommasKeepsTheNamesThatFit) {
    std::string definitions = shippedDefinitions();
    definitions.replace(definitions.find("3,Malf1,"), 8, "3,\"Malf1, codes 12-14\",");
    definitions.replace(definitions.find(",Closed loop,"), 13, ",\"Closed loop, warm\",");
    LogWriter writer(definitions);
    writer.loggingOn();
    writer.packet(1, distinctPacket(1));
    writer.packet(2, distinctPacket(2));
    const DriveLog log = readOk(writer.text());
    ASSERT_EQ(log.names.size(), kFullRowFields);
    ASSERT_EQ(log.rows.size(), 2u);
    EXPECT_EQ(log.names[0], "Elapsed(s)");
    EXPECT_EQ(log.names[3], "Byte 3");
    EXPECT_EQ(log.names[1 + 63 + 5 * 8], "Flag 6 bit 1");
    EXPECT_EQ(log.names[log.derivedField(kPromId)], "PROM ID");
    EXPECT_EQ(log.names[log.derivedField(kRunningTime)], "Engine Running Time  seconds");
    ASSERT_EQ(log.warnings.size(), 1u);
    EXPECT_NE(log.warnings[0].find(std::to_string(kFullRowFields + 2) +
                                   " fields where the rows have " + std::to_string(kFullRowFields)),
              std::string::npos)
        << log.warnings[0];
}

TEST(DriveLog, AnUnfinishedLastRowIsLeftOutWithAWarning) {
    const std::string whole = twoBlockLog();
    // Cut inside the last row, and cut just before its line end (all fields
    // there, the last one perhaps short of digits): both are unfinished.
    for (std::size_t cut : {whole.size() - 40, whole.size() - 2}) {
        const DriveLog log = readOk(whole.substr(0, cut));
        EXPECT_EQ(log.rows.size(), 4u) << cut;
        ASSERT_EQ(log.warnings.size(), 1u) << cut;
        EXPECT_EQ(log.warnings[0],
                  "line 8 is cut off (the log ends in the middle of a row); read up to line 7");
    }
}

std::string withLine(const std::string& text, int lineNumber, const std::string& replacement) {
    std::size_t start = 0;
    for (int n = 1; n < lineNumber; ++n) start = text.find("\r\n", start) + 2;
    const std::size_t end = text.find("\r\n", start);
    return text.substr(0, start) + replacement + text.substr(end);
}

std::string withField(const std::string& text, int lineNumber, std::size_t field,
                      const std::string& value) {
    std::size_t start = 0;
    for (int n = 1; n < lineNumber; ++n) start = text.find("\r\n", start) + 2;
    std::string line = text.substr(start, text.find("\r\n", start) - start);
    auto fields = splitFields(line);
    std::string rebuilt;
    for (std::size_t f = 0; f < fields.size(); ++f)
        rebuilt += (f ? "," : "") + (f == field ? value : std::string(fields[f]));
    return withLine(text, lineNumber, rebuilt);
}

TEST(DriveLog, BadInputIsRefusedWithItsLine) {
    const std::string good = twoBlockLog();
    const std::string heading = good.substr(0, good.find("\r\n", good.find("\r\n") + 2) + 2);
    struct Case {
        const char* what;
        std::string text;
        int line;
        std::string message;
    };
    const std::vector<Case> cases = {
        // Not a data log at all.
        {"empty file", "", 1,
         "not a data log written by ecmlink: the first line should begin with \"Date:\""},
        {"a definition file", shippedDefinitions(), 1,
         "the first line should begin with \"Date:\""},
        {"a preamble without time", withLine(good, 1, "Date:2026-05-01"), 1,
         "the first line has no \" Time:\""},
        {"no heading", "Date:2026-05-01 Time:10:00:00\r\n", 2,
         "the heading row, beginning \"Elapsed(s)\""},
        {"a heading cut off", heading.substr(0, heading.size() - 30), 2,
         "the heading row is cut off"},
        // Rows that do not fit the layout.
        {"a row one field short", withLine(good, 4, "9.72" + std::string(kFullRowFields - 2, ',')),
         4, "fields where the log's rows have " + std::to_string(kFullRowFields)},
        {"a first row of 100 fields", withLine(good, 3, "1" + std::string(99, ',')), 3,
         "a row of 100 fields; a data log's rows have " + std::to_string(kFullRowFields) + " (or " +
             std::to_string(kShortRowFields) + " without the raw and flag columns)"},
        {"a heading shorter than the rows",
         withLine(good, 2, "Elapsed(s)" + std::string(kShortRowFields - 1, ',')), 2,
         "the heading has " + std::to_string(kShortRowFields) + " fields where the rows have " +
             std::to_string(kFullRowFields)},
        // Fields that are no numbers, bytes or bits.
        {"elapsed not a number", withField(good, 5, 0, "9.8x"), 5,
         "field 1 (Elapsed(s)): \"9.8x\" is not a number"},
        {"an empty raw field", withField(good, 3, 11, ""), 3,
         "field 12 (EngineSpeed): \"\" is not a number"},
        {"a raw byte of 256", withField(good, 7, 1, " 256 "), 7,
         "field 2 (PromIdHi): \" 256 \" is not a byte (a whole number 0 to 255)"},
        {"a raw byte of 1.5", withField(good, 7, 1, " 1.5 "), 7, "is not a byte"},
        {"a flag bit of 2", withField(good, 8, 64, " 2 "), 8,
         "field 65 (unknown byte3 b1): \" 2 \" is not a flag bit (0 or 1)"},
        {"a derived value of nan", withField(good, 8, 212, "nan"), 8,
         "field 213 (Engine Running Time  seconds): \"nan\" is not a number"},
    };
    for (const Case& c : cases) {
        const Result<DriveLog> read = readDriveLog("ECMLOG.CSV", c.text);
        EXPECT_FALSE(read.ok()) << c.what;
        // The file and line in front, as a compiler names a fault.
        const std::string at = "ECMLOG.CSV:" + std::to_string(c.line) + ": ";
        EXPECT_EQ(read.problem().substr(0, at.size()), at) << c.what << ": " << read.problem();
        EXPECT_NE(read.problem().find(c.message), std::string::npos)
            << c.what << ": " << read.problem();
    }
}

TEST(DriveLog, ClockTimeIsThePreamblePlusTheElapsedSeconds) {
    struct Case {
        std::string date, time;
        double elapsed;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"2026-05-01", "10:00:00", 9.63, "2026-05-01T10:00:09.63"},
        {"2026-05-01", "10:00:00", 0, "2026-05-01T10:00:00.00"},
        {"2026-05-01", "23:59:59", 1.5, "2026-05-02T00:00:00.50"},      // past midnight
        {"2026-12-31", "23:00:00", 3600.25, "2027-01-01T00:00:00.25"},  // and the year
        {"2028-02-28", "12:00:00", 86400, "2028-02-29T12:00:00.00"},    // a leap day
        {"2026-05-01", "00:00:10", -20, "2026-04-30T23:59:50.00"},      // a clock that went back
        // The four-digit years end to end, and a hundredth beyond either end.
        {"0000-01-01", "00:00:00", 315569519999.99, "9999-12-31T23:59:59.99"},
        {"9999-12-31", "23:59:59", 0.99, "9999-12-31T23:59:59.99"},
        {"9999-12-31", "23:59:59", 1, ""},
        {"0000-01-01", "00:00:00", -0.01, ""},
        // Elapsed seconds no drive has, and no number at all: no clock time.
        {"2026-05-01", "10:00:00", 1e15, ""},
        {"2026-05-01", "10:00:00", -1e15, ""},
        {"2026-05-01", "10:00:00", std::numeric_limits<double>::max(), ""},
        {"2026-05-01", "10:00:00", std::numeric_limits<double>::lowest(), ""},
        {"2026-05-01", "10:00:00", std::numeric_limits<double>::infinity(), ""},
        {"2026-05-01", "10:00:00", -std::numeric_limits<double>::infinity(), ""},
        {"2026-05-01", "10:00:00", std::numeric_limits<double>::quiet_NaN(), ""},
    };
    for (const Case& c : cases) {
        DriveLog log;
        log.dateText = c.date;
        log.timeText = c.time;
        const auto start = clockStart(log);
        ASSERT_TRUE(start.has_value()) << c.date << " " << c.time;
        EXPECT_EQ(clockTimeText(*start, c.elapsed), c.expected) << c.elapsed;
        EXPECT_EQ(hasClockTime(*start, c.elapsed), !c.expected.empty()) << c.elapsed;
    }
    for (const auto& [date, time] :
         std::vector<std::pair<std::string, std::string>>{{"01-01-2000", "12:00:00"},
                                                          {"2026-02-30", "10:00:00"},
                                                          {"2026-05-01", "25:00:00"},
                                                          {"2026-05-01", "10:00"}}) {
        DriveLog log;
        log.dateText = date;
        log.timeText = time;
        EXPECT_FALSE(clockStart(log).has_value()) << date << " " << time;
    }
}

// --- Read in pieces ---------------------------------------------------------------------

struct PieceRead {
    Status status;
    DriveLog head;
    std::vector<DriveLog::Row> rows;     // each with its text copied out
    std::vector<std::string> texts;      // as the handler saw them
    std::vector<const void*> nextOfRow;  // whether each had a next: non-null
};

PieceRead readInPieces(const std::string& text, std::size_t pieceSize) {
    PieceRead read;
    LogReader reader("ECMLOG.CSV",
                     [&read](const DriveLog&, const DriveLog::Row& row, const DriveLog::Row* next) {
                         read.rows.push_back(row);
                         read.texts.emplace_back(row.text);
                         read.nextOfRow.push_back(next);
                     });
    for (std::size_t at = 0; read.status && at < text.size(); at += pieceSize)
        read.status = reader.feed(std::string_view(text).substr(at, pieceSize));
    if (read.status) read.status = reader.finish();
    read.head = reader.head();
    return read;
}

// Pieces that end anywhere (inside a CR LF, a field, the preamble) read as the
// whole text does: the same rows, texts, blocks, warnings and faults.
TEST(DriveLogInPieces, AnySplitReadsAsTheWhole) {
    std::string cutOff = twoBlockLog();
    cutOff += cutOff.substr(cutOff.rfind('\n', cutOff.size() - 2) + 1, 40);  // a row begun
    const std::string damaged = twoBlockLog(false) + "12.5,oops\r\n";
    const std::vector<std::pair<const char*, std::string>> logs = {
        {"full, CR LF", twoBlockLog()},
        {"short layout", twoBlockLog(false)},
        {"last row cut off", cutOff},
        {"a damaged last row", damaged},
        {"no rows", "Date:2026-05-01 Time:10:00:00\nElapsed(s),a,b\n"},
        {"preamble only", "Date:2026-05-01 Time:10:00:00"},
        {"empty", ""},
    };
    for (const auto& [what, text] : logs) {
        const Result<DriveLog> wholeRead = readDriveLog("ECMLOG.CSV", text);
        const bool wholeOk = wholeRead.ok();
        for (const std::size_t piece :
             {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{1000}, text.size() + 1}) {
            const PieceRead read = readInPieces(text, piece);
            const std::string label = std::string(what) + ", pieces of " + std::to_string(piece);
            ASSERT_EQ(read.status.ok(), wholeOk) << label << ": " << read.status.problem();
            if (!wholeOk) {
                EXPECT_EQ(read.status.problem(), wholeRead.problem()) << label;
                continue;
            }
            const DriveLog& whole = *wholeRead;
            EXPECT_EQ(read.head.warnings, whole.warnings) << label;
            EXPECT_EQ(read.head.names, whole.names) << label;
            EXPECT_EQ(read.head.blocks, whole.blocks) << label;
            ASSERT_EQ(read.rows.size(), whole.rows.size()) << label;
            for (std::size_t i = 0; i < whole.rows.size(); ++i) {
                const DriveLog::Row &got = read.rows[i], &want = whole.rows[i];
                EXPECT_EQ(got.line, want.line) << label << ", row " << i;
                EXPECT_EQ(got.block, want.block) << label << ", row " << i;
                EXPECT_EQ(got.elapsed, want.elapsed) << label << ", row " << i;
                EXPECT_EQ(got.raw, want.raw) << label << ", row " << i;
                EXPECT_EQ(got.loggedBits, want.loggedBits) << label << ", row " << i;
                EXPECT_EQ(got.derived, want.derived) << label << ", row " << i;
                EXPECT_EQ(read.texts[i], want.text) << label << ", row " << i;
                // Every row but the last is handed on with the one after it.
                EXPECT_EQ(read.nextOfRow[i] != nullptr, i + 1 < whole.rows.size()) << label;
            }
        }
    }
}

// A line with no end in sight is no log's: refused once it passes a megabyte,
// rather than held whole.
TEST(DriveLogInPieces, ALineWithoutEndIsRefused) {
    const std::string text =
        twoBlockLog().substr(0, twoBlockLog().find('\n') + 1) + std::string(3 << 20, 'x');
    const PieceRead read = readInPieces(text, 1 << 16);
    EXPECT_FALSE(read.status.ok());
    EXPECT_NE(read.status.problem().find("ECMLOG.CSV:2: not a data log written by ecmlink: a line "
                                         "of more than 1048576 bytes"),
              std::string::npos)
        << read.status.problem();
}

}  // namespace
}  // namespace ecm::ecmlog
