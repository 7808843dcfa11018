/*
 * Drives the data log through a fake run whose files live in a map, then reads the text back and
 * checks it field by field. In these tests createLogFile settles the name and deals with an old
 * file under it, writeLogHeading adds the preamble and heading row, and logPacket adds a row when
 * one is due. The fixture's start time, clock and headings are fixed, so the expected text can be
 * written out literally. The later tests turn to the folder: which old files are kept, under which
 * name, and what remains after a refusal.
 */
#include "app/data_log.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "app/program_end.h"
#include "channels/derived_values.h"
#include "log/log_layout.h"
#include "log/log_rows.h"
#include "unit/app/fake_run.h"

namespace ecm {
namespace {

// Text that ends in the separator gives an empty last part, and empty text gives one empty part.
// The row counts below rely on this: "a\r\nb\r\n" splits into "a", "b" and "".
std::vector<std::string> split(const std::string& text, const std::string& separator) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
        const auto at = text.find(separator, from);
        parts.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) return parts;
        from = at + separator.size();
    }
}

// Built anew for each test. ctx is a reference into run, so run has to be declared before it.
struct LogFixture : ::testing::Test {
    fake::FakeRun run;
    Context& ctx = run.ctx;

    LogFixture() {
        // Channels, flag bytes and bits are all numbered from 1; index 0 is left alone.
        for (int n = 1; n <= kRawChannels; ++n)
            ctx.channels[n].logHeading = "B" + std::to_string(n);
        for (int i = 1; i <= kFlagBytes; ++i) {
            ctx.flags[i].sourceChannel = static_cast<float>(i);
            for (int k = 1; k <= 8; ++k) {
                ctx.flags[i].bitName[k] = "F" + std::to_string(i) + "b" + std::to_string(k);
            }
        }
        // With the clock at 36011.75, the first row's elapsed time is 36011.75 - 36000 = 11.75.
        ctx.state.startTime = 36000;
        run.fakes.clock.time = 36011.75;
    }
    // As a good packet does: a row at the clock's time, when one is due.
    Status logPacket() {
        // Success also covers the case where no row was due, so a true result alone does not show
        // that a row was written; tests that care look at the file.
        if (const auto rowTime = logRowDue(ctx))
            return writeLogRow(ctx, *rowTime, frameValuesOf(ctx.channels, ctx.flags));
        return {};
    }
    // Indexing the map adds an empty entry when the name is absent, so call this only once a log
    // has been created, or a check on the number of files would be off.
    std::string content() { return run.fakes.files.files[ctx.state.logFileName]; }
    std::vector<std::string> lines() { return split(content(), "\r\n"); }
};

TEST_F(LogFixture, HeadingRowNamesEveryColumnAndNeverEndsInAComma) {
    ASSERT_TRUE(createLogFile(ctx, ""));
    writeLogHeading(ctx);
    EXPECT_EQ(ctx.state.logFileName, "ECMLOG.CSV");
    const auto rows = lines();
    ASSERT_EQ(rows.size(), 3u);  // preamble, heading, and nothing after the last CR LF
    EXPECT_EQ(rows[0], "Date:2026-12-22 Time:09:15:30");
    EXPECT_EQ(rows[2], "");
    const auto fields = split(rows[1], ",");
    ASSERT_EQ(fields.size(), kFullRowFields);
    EXPECT_EQ(fields[0], "Elapsed(s)");
    EXPECT_EQ(fields[1], "B1");
    EXPECT_EQ(fields[63], "B63");
    // Flag columns follow the time and the 63 raw columns: bit k of byte i is at 64 + 8 x (i - 1)
    // + (k - 1), so F16b8 is at 64 + 120 + 7 = 191.
    EXPECT_EQ(fields[64], "F1b1");  // least significant bit first
    EXPECT_EQ(fields[71], "F1b8");
    EXPECT_EQ(fields[191], "F16b8");
    EXPECT_EQ(fields[192], "PROM ID");
    EXPECT_EQ(fields[193], "Coolant Temperature  F");  // inner double blanks stay
    EXPECT_EQ(fields[200], "Base Pulse Fuel Closed-Loop Coarse Correction");
    EXPECT_EQ(fields[207], "Spark Advance w/r/t/ Reference Pulse  degrees");
    EXPECT_EQ(fields[212], "Engine Running Time  seconds");
}

TEST_F(LogFixture, RowsCarryRawBytesBitsAndDerivedValues) {
    ASSERT_TRUE(createLogFile(ctx, "drive.csv"));
    writeLogHeading(ctx);
    ctx.state.loggingOn = 1;
    ctx.channels[1].value = 128;
    ctx.channels[8].value = 100;
    // Must come after the raw values are set and before the row is written, since the derived
    // columns are worked out from the raw ones.
    computeDerivedValues(ctx.channels);
    ctx.flags[1].bitValue[1] = 1;
    EXPECT_TRUE(logPacket());
    const auto fields = split(lines()[2], ",");
    ASSERT_EQ(fields.size(), kFullRowFields);
    EXPECT_EQ(fields[0], "11.75");
    // Raw and flag values stand between blanks, while the time and the derived values have none.
    EXPECT_EQ(fields[1], " 128 ");
    EXPECT_EQ(fields[2], " 0 ");
    EXPECT_EQ(fields[64], " 1 ");
    EXPECT_EQ(fields[65], " 0 ");
    EXPECT_EQ(fields[192], "32768");     // PROM ID 256 x 128
    EXPECT_EQ(fields[193], "94.99999");  // coolant of raw 100, just below 95
    EXPECT_EQ(fields[212], "0");
    EXPECT_EQ(run.fakes.files.files.count("drive.csv"), 1u);
}

TEST_F(LogFixture, BlocksUnderOneHeadingWithAnEmptyLineAtEachSwitchOff) {
    ASSERT_TRUE(createLogFile(ctx, ""));
    writeLogHeading(ctx);
    EXPECT_TRUE(logPacket());  // logging off: nothing
    ctx.state.loggingOn = 1;
    EXPECT_TRUE(logPacket());
    run.fakes.clock.time = 36012;
    EXPECT_TRUE(logPacket());
    ctx.state.loggingOn = 0;
    writeLogBreak(ctx);
    ctx.state.loggingOn = 1;
    run.fakes.clock.time = 36013.5;
    EXPECT_TRUE(logPacket());
    const auto rows = lines();
    // Preamble, heading, rows at 11.75 and 12, the break's empty line, the row at 13.5, and the
    // empty part after the last CR LF. The packet sent with logging off adds nothing.
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[2].substr(0, 6), "11.75,");
    EXPECT_EQ(rows[3].substr(0, 3), "12,");
    EXPECT_EQ(rows[4], "");
    EXPECT_EQ(rows[5].substr(0, 5), "13.5,");  // elapsed from program start, not from switch-on
    for (const auto& row : rows) EXPECT_TRUE(row.empty() || row.back() != ',');
}

TEST_F(LogFixture, NarrowFormHasTheTimeAndTheDerivedValuesOnly) {
    ctx.settings.writeRawAndFlagColumns = false;
    ASSERT_TRUE(createLogFile(ctx, ""));
    writeLogHeading(ctx);
    ctx.state.loggingOn = 1;
    EXPECT_TRUE(logPacket());
    EXPECT_EQ(split(lines()[1], ",").size(), kShortRowFields);
    EXPECT_EQ(split(lines()[2], ",").size(), kShortRowFields);
    // Field 1 is now the first derived value; a raw channel would read " 0 ", with blanks.
    EXPECT_EQ(split(lines()[2], ",")[1], "0");
}

TEST_F(LogFixture, AnOldFileWithoutRowsIsReplacedAndFailuresNameTheFile) {
    run.fakes.files.files["ECMLOG.CSV"] = "Date:2027-01-04 Time:19:32:05\r\nElapsed(s),B1\r\n";
    ASSERT_TRUE(createLogFile(ctx, ""));
    // Creating the log leaves it empty; preamble and heading come only with writeLogHeading. The
    // single file counted next shows that no copy of the rowless old one was kept.
    EXPECT_EQ(content(), "");
    EXPECT_EQ(run.fakes.files.files.size(), 1u);

    // A name that cannot be made gives the reason back (start-up asks again);
    // nothing of the run changes.
    fake::FakeRun other;
    other.fakes.files.refuseCreate = {"/nope/log.csv"};
    EXPECT_EQ(createLogFile(other.ctx, "/nope/log.csv").problem(),
              "/nope/log.csv: Permission denied");
    EXPECT_EQ(other.ctx.log.file, nullptr);
    EXPECT_EQ(other.ctx.state.logFileName, "");

    writeLogHeading(ctx);
    // Set after the heading is written, so the appends made so far stand and the next one, the
    // row's, fails.
    run.fakes.files.failAppendsAfter = run.fakes.files.appends;
    ctx.state.loggingOn = 1;
    const Status row = logPacket();
    EXPECT_FALSE(row);
    EXPECT_NE(row.problem().find("ECMLOG.CSV: No space left on device"), std::string::npos);
    // A row that failed to reach the file is not counted.
    EXPECT_EQ(ctx.log.rowsWritten, 0);
}

// An old file under the log's name: a drive in it is kept under the drive's
// own name, never over another file; the new log is the usual one, and
// nothing else in the folder changes.
TEST_F(LogFixture, AnOldDriveIsKeptUnderItsOwnName) {
    const std::string preamble = "Date:2027-01-04 Time:19:32:05\r\n";
    // One row makes this a drive worth keeping; the empty line after it is what a switch-off
    // leaves.
    const std::string drive = preamble + "Elapsed(s),B1\r\n1.5, 3 \r\n\r\n";
    const std::string other = "a file of its own\r\n";
    struct Case {
        const char* what;
        std::string answer;
        std::map<std::string, std::string> before;  // the folder
        std::string keptAs;                         // empty: nothing kept
    };
    // The kept name puts the preamble's date, hour and minute before the extension, so 19:32:05
    // gives -1932, and a taken name gets -2. Without a readable date the mark is "kept". Text that
    // is no log is kept as well, while a log with no rows, or an empty file, is simply replaced.
    const Case cases[] = {
        {"a drive", "", {{"ECMLOG.CSV", drive}}, "ECMLOG-2027-01-04-1932.CSV"},
        {"its name is taken",
         "",
         {{"ECMLOG.CSV", drive}, {"ECMLOG-2027-01-04-1932.CSV", other}},
         "ECMLOG-2027-01-04-1932-2.CSV"},
        {"a typed name in a folder",
         "runs/drive.log",
         {{"runs/drive.log", drive}},
         "runs/drive-2027-01-04-1932.log"},
        {"rows with LF ends", "", {{"ECMLOG.CSV", "Date:x Time:y\nh\n1\n"}}, "ECMLOG-kept.CSV"},
        {"no log at all", "", {{"ECMLOG.CSV", other}}, "ECMLOG-kept.CSV"},
        {"a preamble alone", "", {{"ECMLOG.CSV", preamble}}, ""},
        {"a heading and empty lines", "", {{"ECMLOG.CSV", preamble + "h\r\n\r\n\r\n"}}, ""},
        {"an empty file", "", {{"ECMLOG.CSV", ""}}, ""},
        {"no file", "", {{"dump.txt", other}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake::FakeRun fresh;
        Context& run2 = fresh.ctx;
        // The fresh run lacks the fixture's column names, so they are copied over.
        run2.channels = ctx.channels;
        run2.flags = ctx.flags;
        fresh.fakes.files.files = c.before;
        ASSERT_TRUE(createLogFile(run2, c.answer));
        writeLogHeading(run2);
        const std::string name = logFileNameFor(run2, c.answer);
        // The folder should be as before, plus the kept copy. The new log's own text is copied
        // from the result, so this comparison covers the other files only; the last check of the
        // loop covers the log itself.
        std::map<std::string, std::string> expected = c.before;
        if (!c.keptAs.empty()) expected[c.keptAs] = c.before.at(name);
        expected[name] = fresh.fakes.files.files[name];
        EXPECT_EQ(fresh.fakes.files.files, expected);
        EXPECT_EQ(run2.state.keptDrive, c.keptAs);
        // The new log is the usual one: its preamble and heading row alone.
        EXPECT_EQ(fresh.fakes.files.files[name],
                  logPreamble("2026-12-22", "09:15:30") +
                      logHeadingRow(run2.channels, run2.flags, {true}));
    }
}

// A drive that cannot be kept leaves everything as it was, and says why.
TEST_F(LogFixture, ADriveThatCannotBeKeptIsNotReplaced) {
    const std::string drive = "Date:2027-01-04 Time:19:32:05\r\nh\r\n1\r\n";
    run.fakes.files.files["ECMLOG.CSV"] = drive;
    // The old file holds a row, so it has to be renamed first, and that is refused. The log is
    // then not opened, which would have emptied the drive.
    run.fakes.files.refuseRename = {"ECMLOG.CSV"};
    const Status created = createLogFile(ctx, "");
    EXPECT_EQ(created.problem(),
              "cannot keep the drive in ECMLOG.CSV: cannot rename ECMLOG.CSV: Permission denied");
    EXPECT_EQ(ctx.log.file, nullptr);
    EXPECT_EQ(run.fakes.files.files, (std::map<std::string, std::string>{{"ECMLOG.CSV", drive}}));

    // Lifting the first refusal leaves the unreadable file as the only cause. The same run can try
    // again because the failed attempt opened nothing.
    run.fakes.files.refuseRename.clear();
    run.fakes.files.unreadable = {"ECMLOG.CSV"};
    EXPECT_EQ(createLogFile(ctx, "").problem(),
              "cannot look for a drive to keep in ECMLOG.CSV: Permission denied");
    EXPECT_EQ(run.fakes.files.files, (std::map<std::string, std::string>{{"ECMLOG.CSV", drive}}));
}

TEST_F(LogFixture, CloseCompletesTheFileOnce) {
    ASSERT_TRUE(createLogFile(ctx, ""));
    EXPECT_TRUE(closeLogFile(ctx));
    // The first close let go of the file, so a second one finds none and still succeeds; closing
    // paths may therefore overlap.
    EXPECT_TRUE(closeLogFile(ctx));
    EXPECT_TRUE(run.fakes.files.closed["ECMLOG.CSV"]);
    EXPECT_EQ(ctx.log.file, nullptr);
}

}  // namespace
}  // namespace ecm
