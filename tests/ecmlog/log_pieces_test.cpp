// A log read in pieces on several threads reads as the whole text does: the
// same rows with their lines, blocks and next rows, the same summary, tidy
// CSV and report data (the CSV's rows and the report's columns made piece by
// piece and merged), the same warnings, and the same first fault, wherever
// the file's reads end and however many threads read them.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "analysis/drive_events.h"
#include "analysis/summary.h"
#include "analysis/tidy_csv.h"
#include "cli/log_reading.h"
#include "cli/report_command.h"
#include "cli/work_threads.h"
#include "log_writer.h"
#include "report/report_data.h"
#include "text/text_output.h"

namespace ecm::ecmlog {
namespace {

using testing::distinctPacket;
using testing::LogWriter;
using testing::shippedDefinitions;

// Three blocks (the packets at the two switches unlogged), the rows' flag bits all different, so
// that a row paired with the wrong next shows in the CSV and the summary.
std::string threeBlockLog(bool rawAndFlags = true) {
    LogWriter writer(shippedDefinitions(), rawAndFlags);
    writer.loggingOn();
    for (int r = 0; r < 24; ++r) {
        if (r == 9 || r == 17) writer.loggingOff();
        if (r == 10 || r == 18) writer.loggingOn();
        writer.packet(10.0f + static_cast<float>(r) * 0.09f + (r >= 10 ? 30.0f : 0.0f),
                      distinctPacket(r * 5 + 1));
    }
    return writer.text();
}

// What a command sees of a log: each row (line, block, text, next's line)
// and what the summary and the tidy CSV make of it.
struct Seen {
    std::vector<std::string> rows;
    std::string summary, csv, problem;
    std::vector<std::string> warnings;
};

std::string rowSeen(const DriveLog::Row& row, const DriveLog::Row* next) {
    return std::to_string(row.line) + "/" + std::to_string(row.block) + " next " +
           (next != nullptr ? std::to_string(next->line) : std::string("none")) + ": " +
           std::string(row.text);
}

Seen readWhole(const std::filesystem::path& path, const std::string& text) {
    Seen seen;
    const Result<DriveLog> log = readDriveLog(path.string(), text);
    if (!log) {
        seen.problem = log.problem();
        return seen;
    }
    for (std::size_t r = 0; r < log->rows.size(); ++r)
        seen.rows.push_back(
            rowSeen(log->rows[r], r + 1 < log->rows.size() ? &log->rows[r + 1] : nullptr));
    seen.summary = summaryText(*log, summarize(*log));
    seen.csv = tidyCsv(*log);
    seen.warnings = log->warnings;
    return seen;
}

Seen readPieced(const std::filesystem::path& path, PieceSetup setup) {
    Seen seen;
    SummaryBuilder summary;
    StringOutput csvText;
    TidyCsvWriter csv(csvText);
    LogHandlers handlers;
    handlers.onRow = [&](const DriveLog& head, const DriveLog::Row& row,
                         const DriveLog::Row* next) {
        seen.rows.push_back(rowSeen(row, next));
        summary.add(head, row, next);
    };
    handlers.pieceWork = [&csv] {
        auto rows = std::make_shared<TidyCsvPiece>();
        return PieceWork{[rows](const DriveLog& head, const DriveLog::Row& row,
                                const DriveLog::Row* next) { rows->add(head, row, next); },
                         [rows, &csv](const DriveLog& head) { csv.merge(head, *rows); },
                         {}};
    };
    std::vector<std::string> told;
    const Result<DriveLog> head = readLog(
        path.string(), handlers, [&told](const std::string& line) { told.push_back(line); }, setup);
    if (!head) {
        seen.problem = head.problem();
        return seen;
    }
    csv.finish(*head);
    seen.summary = summaryText(*head, summary.finish(*head));
    seen.csv = csvText.text;
    seen.warnings = head->warnings;
    return seen;
}

class LogInPieces : public ::testing::Test {
  protected:
    std::filesystem::path write(const std::string& text) {
        std::filesystem::path path =
            std::filesystem::path(::testing::TempDir()) /
            (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
             "-drive.csv");
        std::ofstream(path, std::ios::binary) << text;
        paths_.push_back(path);
        return path;
    }
    void TearDown() override {
        for (const auto& path : paths_) std::filesystem::remove(path);
    }

  private:
    std::vector<std::filesystem::path> paths_;
};

void expectSame(const Seen& got, const Seen& want, const std::string& label) {
    EXPECT_EQ(got.problem, want.problem) << label;
    EXPECT_EQ(got.rows, want.rows) << label;
    EXPECT_EQ(got.summary, want.summary) << label;
    EXPECT_EQ(got.csv, want.csv) << label;
    EXPECT_EQ(got.warnings, want.warnings) << label;
}

// Reads of every size near a row's length end at every byte of the first
// rows, inside a CR LF, a field, an empty line; tiny ones make a piece of
// each line, a large one a single piece. One thread and four read alike.
TEST_F(LogInPieces, EveryReadSizeAndThreadCountReadsAsTheWhole) {
    const std::string cutOff = threeBlockLog() + "10.5, 24 , 87";
    const std::string emptyAtEnd = threeBlockLog() + "\r\n";
    const std::vector<std::pair<const char*, std::string>> logs = {
        {"full layout", threeBlockLog()},
        {"short layout", threeBlockLog(false)},
        {"last row cut off", cutOff},
        {"logging switched off at the end", emptyAtEnd},
        {"heading only", "Date:2026-05-01 Time:10:00:00\r\nElapsed(s),a,b\r\n"},
    };
    for (const auto& [what, text] : logs) {
        const std::filesystem::path path = write(text);
        const Seen want = readWhole(path, text);
        std::vector<std::size_t> sizes = {1, 2, 3, 7, 64, 4096, text.size()};
        for (std::size_t size = 900; size <= 1000; ++size) sizes.push_back(size);
        for (const int threads : {1, 4}) {
            for (const std::size_t size : sizes) {
                expectSame(readPieced(path, {threads, size}), want,
                           std::string(what) + ", reads of " + std::to_string(size) + ", " +
                               std::to_string(threads) + " threads");
            }
        }
    }
}

// A damaged row in a later piece, with every piece before it fine: the fault
// is the first in the file, at its line, as one thread finds it; a second
// damaged row further on does not take its place.
TEST_F(LogInPieces, TheFirstDamagedLineIsToldWhereverItsPieceIs) {
    std::string text = threeBlockLog();
    const std::size_t row15 = [&text] {
        std::size_t at = 0;
        for (int line = 1; line < 17; ++line) at = text.find('\n', at) + 1;
        return at;
    }();
    const std::string damaged = text.substr(0, row15) + "12.5,oops\r\n" + text.substr(row15) +
                                "13.0, 1 , 2\r\n" + threeBlockLog().substr(200);
    const std::filesystem::path path = write(damaged);
    const Seen want = readWhole(path, damaged);
    ASSERT_EQ(want.problem, path.string() + ":17: a row of 2 fields where the log's rows have " +
                                std::to_string(kFullRowFields));
    for (const int threads : {1, 3, 8}) {
        for (const std::size_t size : {std::size_t{5}, std::size_t{977}, std::size_t{2500}}) {
            const Seen got = readPieced(path, {threads, size});
            const std::string label =
                std::to_string(threads) + " threads, reads of " + std::to_string(size);
            EXPECT_EQ(got.problem, want.problem) << label;
        }
    }
}

// A line no row is near, longer than the reader holds: refused at its line
// as one thread refuses it, after the rows before it.
TEST_F(LogInPieces, ALineTooLongForARowIsRefusedAtItsLine) {
    const std::string rows = threeBlockLog();
    const std::string text = rows + std::string(3 * kLongestLine, '7') + "\r\n";
    const std::filesystem::path path = write(text);
    const auto line = std::to_string(std::count(rows.begin(), rows.end(), '\n') + 1);
    for (const int threads : {1, 4}) {
        const Seen got = readPieced(path, {threads, 0});
        EXPECT_EQ(got.problem, path.string() + ":" + line +
                                   ": not a data log written by ecmlink: a line of more than " +
                                   std::to_string(kLongestLine) +
                                   " bytes, where a row has about a thousand")
            << threads;
    }
}

// Four packets over and over, so that every raw byte comes back in later
// pieces; four blocks (three logging breaks); and the rows edited by `edit`
// (the row's index among the rows, its fields).
std::string repeatingLog(bool rawAndFlags,
                         const std::function<void(int, std::vector<std::string>&)>& edit) {
    LogWriter writer(shippedDefinitions(), rawAndFlags);
    writer.loggingOn();
    for (int r = 0; r < 40; ++r) {
        if (r == 11 || r == 19 || r == 30) writer.loggingOff();
        if (r == 12 || r == 20 || r == 31) writer.loggingOn();
        writer.packet(10.0f + static_cast<float>(r) * 0.09f, distinctPacket(r % 4 * 5 + 1));
    }
    std::string text = writer.text(), edited;
    int row = -1;  // the heading, then the rows
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find("\r\n", at);
        std::string line = text.substr(at, end - at);
        at = end + 2;
        if (!line.empty() && !line.starts_with("Date:") && row++ >= 0) {
            std::vector<std::string> fields;
            for (const std::string_view field : splitFields(line)) fields.emplace_back(field);
            edit(row - 1, fields);
            line.clear();
            for (std::size_t f = 0; f < fields.size(); ++f) line += (f > 0 ? "," : "") + fields[f];
        }
        edited += line + "\r\n";
    }
    return edited;
}

// The report's data of a log read in pieces, its columns packed on `threads`.
std::string reportDataPieced(const std::filesystem::path& path, PieceSetup setup,
                             const std::vector<DriveEvent>& events) {
    ReportData data;
    LogHandlers handlers;
    handlers.onRow = [](const DriveLog&, const DriveLog::Row&, const DriveLog::Row*) {};
    handlers.pieceWork = reportPieceWork(data);
    const Result<DriveLog> head = readLog(
        path.string(), handlers, [](const std::string&) {}, setup);
    if (!head) return head.problem();
    WorkThreads threads(setup.threads);
    StringOutput out;
    const Status written = data.write(
        *head, events, out,
        [&threads](const std::vector<std::function<void()>>& tasks) { threads.runAll(tasks); });
    return written ? out.text : written.problem();
}

// What depends on the rows before a row comes out as from the whole log
// wherever the pieces end: the logging breaks, each row's own flag bits (on
// the next row), the time axis in hundredths or not, and the derived values
// that follow one raw byte, found in each piece and merged.
TEST_F(LogInPieces, TheReportsColumnsReadAsTheWhole) {
    constexpr std::size_t kEngineSpeed = 1 + kRawBytes + kFlagBits;  // the first derived value
    constexpr std::size_t kShortEngineSpeed = 1;
    const auto none = [](int, std::vector<std::string>&) {};
    const std::vector<std::pair<const char*, std::string>> logs = {
        {"every time in hundredths", repeatingLog(true, none)},
        {"a time of thousandths in the third block",
         repeatingLog(true,
                      [](int row, std::vector<std::string>& fields) {
                          if (row == 22) fields[0] = "12.005";
                      })},
        // A byte's value seen in the first pieces differs in a later one:
        // each piece alone has the value following the byte, the whole not.
        {"a derived value that stops following its byte in the last block",
         repeatingLog(true,
                      [](int row, std::vector<std::string>& fields) {
                          if (row == 35) fields[kEngineSpeed] = "1";
                      })},
        // 0 and -0 are the same value to the byte's table.
        {"0 and -0 for one byte", repeatingLog(true,
                                               [](int row, std::vector<std::string>& fields) {
                                                   if (row % 4 == 2)
                                                       fields[kEngineSpeed] =
                                                           row == 26 ? "-0" : "0";
                                               })},
        {"short layout, a time of thousandths at the end",
         repeatingLog(false,
                      [](int row, std::vector<std::string>& fields) {
                          if (row == 39) fields[0] = "13.515";
                          if (row == 3) fields[kShortEngineSpeed] = "7";
                      })},
    };
    for (const auto& [what, text] : logs) {
        const std::filesystem::path path = write(text);
        const Result<DriveLog> whole = readDriveLog(path.string(), text);
        ASSERT_TRUE(whole.ok()) << what << ": " << whole.problem();
        ASSERT_EQ(whole->blocks, 4) << what;
        const std::vector<DriveEvent> events = driveEvents(*whole);
        const Result<std::string> want = reportData(*whole, events);
        ASSERT_TRUE(want.ok()) << what << ": " << want.problem();
        // Reads of a byte make a piece of every line; the rest cut rows anywhere.
        const std::vector<std::size_t> sizes = {1, 7, 900, 950, 1000, 2500, 4096, text.size()};
        for (const int threads : {1, 4}) {
            for (const std::size_t size : sizes) {
                EXPECT_EQ(reportDataPieced(path, {threads, size}, events), *want)
                    << what << ", reads of " << size << ", " << threads << " threads";
            }
        }
    }
}

// A number in a row reads as std::from_chars reads it, whether in the forms
// ecmlink writes (read on the quick way) or in any other (read by its field).
TEST(RowNumbers, ReadAsTheStandardLibraryReadsThem) {
    const std::vector<std::string> numbers = {
        // ecmlink's forms.
        "0", "6231", "61.24999", "-12.5", ".0117187", "-.5", "-0", "13779.78", "0.1",
        "123456789012345", "0.000000000000001",
        // Others: more digits than a double holds exactly, an exponent, a
        // point with nothing after it, blanks.
        "1234567890123456", "0.1234567890123456789", "1e3", "2.5E-3", "5.", " 7.25 "};
    for (const std::string& number : numbers) {
        std::string text = "Date:2026-05-01 Time:10:00:00\r\nElapsed(s)";
        for (int d = 0; d < kDerivedValues; ++d) text += ",v" + std::to_string(d);
        text += "\r\n" + number;
        for (int d = 0; d < kDerivedValues; ++d) text += "," + number;
        text += "\r\n";
        const Result<DriveLog> log = readDriveLog("drive.csv", text);
        ASSERT_TRUE(log.ok()) << number << ": " << log.problem();
        ASSERT_EQ(log->rows.size(), 1u) << number;
        const std::string_view digits = trimBlanks(number);
        double want = 0;
        std::from_chars(digits.data(), digits.data() + digits.size(), want);
        EXPECT_EQ(log->rows[0].elapsed, want) << number;
        EXPECT_EQ(std::signbit(log->rows[0].elapsed), std::signbit(want)) << number;
        for (const double value : log->rows[0].derived) EXPECT_EQ(value, want) << number;
    }
}

TEST(ReadingThreads, TakesAWholeNumberOrOneACore) {
    struct Case {
        const char* setting;
        int threads;  // 0: refused
    };
    const std::vector<Case> cases = {
        // Unset or empty: one a core.
        {nullptr, 12},
        {"", 12},
        // A whole number in range.
        {"1", 1},
        {"4", 4},
        {"256", 256},
        // Anything else is refused, not guessed at.
        {"0", 0},
        {"257", 0},
        {"-2", 0},
        {"four", 0},
        {"4 ", 0},
        {"2.5", 0},
    };
    for (const Case& c : cases) {
        const Result<int> threads = readingThreads(c.setting, 12);
        const std::string label = c.setting != nullptr ? c.setting : "unset";
        if (c.threads == 0) {
            ASSERT_FALSE(threads.ok()) << label;
            EXPECT_EQ(threads.problem(), "ECMLOG_THREADS is \"" + label +
                                             "\": give a whole number of threads to read a "
                                             "log with, 1 to 256, or unset it for one a core");
        } else {
            ASSERT_TRUE(threads.ok()) << label;
            EXPECT_EQ(*threads, c.threads) << label;
        }
    }
    EXPECT_EQ(*readingThreads(nullptr, 0), 1);  // a system that cannot tell its cores
}

}  // namespace
}  // namespace ecm::ecmlog
