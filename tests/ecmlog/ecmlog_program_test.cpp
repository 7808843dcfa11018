// The real ecmlog on hand-made files, for what only the program shows: the
// bytes that reach the terminal from a hostile log or file name, the files it
// refuses to read, clock times beyond any calendar, `-o -`, -h and each
// command's --help, and the summary of several drives.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "analysis/fuel_table.h"
#include "analysis/fuel_table_text.h"
#include "ecmlink_fixture.h"
#include "program_run.h"
#include "read/drive_log.h"
#include "synthetic_drive.h"

namespace ecm::ecmlog {
namespace {

using e2e::ScratchDir;
using testing::ProgramResult;

ProgramResult ecmlog(const ScratchDir& dir, const std::vector<std::string>& args) {
    return testing::runProgram(e2e::commandFor(e2e::buildDir() / "ecmlog", args),
                               dir.path().string());
}

void write(const ScratchDir& dir, const std::string& name, const std::string& text) {
    std::ofstream(dir.file(name), std::ios::binary | std::ios::trunc) << text;
}

// A log of the full layout: `names` over the 213 fields (the rest "F2" and
// so on), a row per elapsed text, every raw byte and derived value 0 and the
// first flag bit set on each row, so that it is set in every packet.
std::string logText(const std::string& preamble, const std::vector<std::string>& names,
                    const std::vector<std::string>& elapsed) {
    std::string text = preamble + "\r\n";
    for (std::size_t f = 0; f < kFullRowFields; ++f) {
        text += f == 0 ? "" : ",";
        text += f < names.size() ? names[f] : "F" + std::to_string(f + 1);
    }
    text += "\r\n";
    for (const std::string& time : elapsed) {
        text += time;
        for (int b = 0; b < kRawBytes; ++b) text += ", 0 ";
        for (int k = 0; k < kFlagBits; ++k) text += k == 0 ? ", 1 " : ", 0 ";
        for (int d = 0; d < kDerivedValues; ++d) text += ",0";
        text += "\r\n";
    }
    return text;
}

const std::string kPreamble = "Date:2026-05-01 Time:10:00:00";

std::string goodLog() {
    return logText(kPreamble, {"Elapsed(s)"}, {"1.5", "1.6", "1.7"});
}

// Bytes shown as <1b>: a failure message must not drive the terminal it is read on.
std::string visible(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c == '\n' || (c >= 0x20 && c < 0x7F)) {
            out += static_cast<char>(c);
        } else {
            constexpr char kDigits[] = "0123456789abcdef";
            out += {'<', kDigits[c >> 4], kDigits[c & 0xF], '>'};
        }
    }
    return out;
}

// Where a text holds a byte a terminal takes as a command: C0 other than the
// line end, DEL, or a C1 control in UTF-8 (C2 80 to C2 9F); npos for none.
std::size_t rawControlAt(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && c != '\n') || c == 0x7F) return i;
        if (c == 0xC2 && i + 1 < text.size() &&
            (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80)
            return i;
    }
    return std::string::npos;
}

// --- What reaches the terminal ----------------------------------------------------------

// A shared log whose heading and preamble carry a title (OSC 2), colours (SGR),
// a bell, a carriage return, a C1 CSI and a byte outside UTF-8, under a file
// name with an escape of its own.
TEST(EcmlogTerminal, NamesFromTheLogAndFileNamesPrintNoControlByte) {
    ScratchDir dir;
    std::vector<std::string> names(kFullRowFields);
    for (std::size_t f = 0; f < names.size(); ++f) names[f] = "F" + std::to_string(f + 1);
    names[0] = "Elapsed(s)";
    names[1] = "Prom\x1b[5mId";                        // a raw byte: in errors only
    names[1 + kRawBytes] = "Malf\x1b[31m red\x1b[0m";  // a flag bit that is set
    names[kFullRowFields - kDerivedValues] = "Speed\x1b]2;owned\x07 RPM";
    names[kFullRowFields - kDerivedValues + 1] =
        "Temp \xC2\xB0"
        "F\r over";  // UTF-8 stays, CR does not
    names[kFullRowFields - kDerivedValues + 2] =
        "C1 \xC2\x9B"
        "31m";
    names[kFullRowFields - kDerivedValues + 3] = "lone \xB0 byte";
    const std::string preamble = "Date:2026-05-01\x1b]0;t\x07 Time:10:00:00";
    const std::string hostile = logText(preamble, names, {"1.5", "1.6", "1.7"});
    const std::string fileName = "drive\x1b[2J.csv";
    write(dir, fileName, hostile);
    std::string badRow = hostile;
    badRow.replace(badRow.rfind("1.7, 0 "), 7, "1.7,\x1b]2;x\x07\r ");
    write(dir, "bad-row.csv", badRow);

    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
        std::vector<std::string> shown;  // escaped, on standard output or error
    };
    const std::vector<Case> cases = {
        {"summary",
         {"summary", fileName},
         0,
         {"drive\\x1b[2J.csv\n", "Started       2026-05-01\\x1b]0;t\\x07 10:00:00",
          "Speed\\x1b]2;owned\\x07 RPM",
          "Temp \xC2\xB0"
          "F\\x0d over",
          "C1 \\xc2\\x9b31m", "lone \\xb0 byte", "Malf\\x1b[31m red\\x1b[0m"}},
        {"a field that is no number, in a field with a hostile name",
         {"summary", "bad-row.csv"},
         1,
         {"ecmlog: bad-row.csv:5: field 2 (Prom\\x1b[5mId): \"\\x1b]2;x\\x07\\x0d \" is not a "
          "number\n"}},
        {"the preamble's date in a warning",
         {"csv", fileName, "-o", "tidy.csv"},
         0,
         {"ecmlog: warning: drive\\x1b[2J.csv:1: the date and time \"2026-05-01\\x1b]0;t\\x07 "
          "10:00:00\""}},
        {"a file name in an error",
         {"summary", "gone\x1b]2;x\x07.csv"},
         1,
         {"ecmlog: cannot open gone\\x1b]2;x\\x07.csv"}},
        {"a file name in a usage error",
         {"csv", "a.csv", "\x1b[31m.csv"},
         2,
         {"more than one log given (\"a.csv\", \"\\x1b[31m.csv\")"}},
    };
    for (const Case& c : cases) {
        const ProgramResult run = ecmlog(dir, c.args);
        EXPECT_EQ(run.status, c.status) << c.what << "\n" << visible(run.err);
        EXPECT_EQ(rawControlAt(run.out), std::string::npos) << c.what << "\n" << visible(run.out);
        EXPECT_EQ(rawControlAt(run.err), std::string::npos) << c.what << "\n" << visible(run.err);
        std::string missing;
        for (const std::string& shown : c.shown)
            if ((run.out + run.err).find(shown) == std::string::npos) missing += shown + "\n";
        EXPECT_EQ(visible(missing), "") << c.what << "\n" << visible(run.out + run.err);
    }
    // The tidy CSV is no terminal text: its names are the log's, as they were.
    EXPECT_NE(dir.read("tidy.csv").find("Speed\x1b]2;owned\x07 RPM"), std::string::npos);
}

// --- What it reads ----------------------------------------------------------------------

// A device or a FIFO could feed it for ever (or wait for a writer for ever),
// a folder is no log: each is refused before a byte is read. (A summary or a
// report takes a folder for the logs in it: see the several drives below.)
TEST(EcmlogFiles, OnlyARegularFileIsRead) {
    ScratchDir dir;
    write(dir, "ECMLOG.CSV", goodLog());
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0) << std::strerror(errno);
    std::filesystem::create_directory(dir.file("logs"));
    std::filesystem::create_symlink(dir.file("ECMLOG.CSV"), dir.file("link.csv"));

    struct Case {
        std::string log;
        std::string err;
        std::string verb = "summary";
    };
    const std::vector<Case> refused = {
        {"/dev/zero",
         "ecmlog: /dev/zero is a device, not a regular file: ecmlog reads a log saved as a file; "
         "name that file\n"},
        {"/dev/null", "ecmlog: /dev/null is a device, not a regular file"},
        {"fifo",
         "ecmlog: fifo is a FIFO, not a regular file: ecmlog reads a log saved as a file; name "
         "that file\n"},
        {"logs",
         "ecmlog: logs is a folder, not a regular file: name the log in it (ecmlink writes "
         "ECMLOG.CSV)\n",
         "csv"},
    };
    for (const Case& c : refused) {
        const ProgramResult run = ecmlog(dir, {c.verb, c.log});
        EXPECT_EQ(run.status, 1) << c.log;
        EXPECT_TRUE(run.err.starts_with(c.err)) << c.log << ": " << run.err;
        EXPECT_EQ(run.out, "") << c.log;
    }
    // The image command reads a memory dump the same way, and says so.
    const std::vector<Case> refusedDumps = {
        {"fifo",
         "ecmlog: fifo is a FIFO, not a regular file: ecmlog reads a memory dump saved as a file; "
         "name that file\n"},
        {"logs",
         "ecmlog: logs is a folder, not a regular file: name the memory dump in it (ecmlink "
         "writes dump.txt)\n"},
    };
    for (const Case& c : refusedDumps) {
        const ProgramResult run = ecmlog(dir, {"image", c.log, "-o", "ecm.bin"});
        EXPECT_EQ(run.status, 1) << c.log;
        EXPECT_EQ(run.err, c.err) << c.log;
        EXPECT_FALSE(dir.exists("ecm.bin")) << c.log;
    }
    // A link to a log is the log.
    for (const char* log : {"ECMLOG.CSV", "link.csv"}) {
        const ProgramResult run = ecmlog(dir, {"summary", log});
        EXPECT_EQ(run.status, 0) << log << ": " << run.err;
        EXPECT_NE(run.out.find("Rows          3 in 1 block"), std::string::npos) << run.out;
    }
}

// --- Clock times beyond the calendar ----------------------------------------------------

// Elapsed seconds no drive has: every row is still read and written, and the
// rows whose moment no four-digit year holds have an empty clock time, named
// in one warning. Texts that are no finite number refuse the log, like any field.
TEST(EcmlogClock, AnElapsedTimeBeyondTheCalendarLeavesItsClockTimeEmpty) {
    ScratchDir dir;
    write(dir, "far.csv",
          logText(kPreamble, {"Elapsed(s)"}, {"1.5", "1e15", "2.5", "-1e300", "3.5", "1e300"}));
    const ProgramResult run = ecmlog(dir, {"csv", "far.csv"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err,
              "ecmlog: warning: far.csv:4: field 1 (Elapsed(s)): 3 rows, the first on this line, "
              "have elapsed seconds that put them outside the years 0000 to 9999; their "
              "clock-time cells are left empty\n");
    const auto lines = e2e::crlfLines(run.out);
    ASSERT_EQ(lines.size(), 7u) << run.out;
    const std::vector<std::string> clock = {
        "2026-05-01T10:00:01.50", "", "2026-05-01T10:00:02.50", "", "2026-05-01T10:00:03.50", ""};
    for (std::size_t r = 0; r < clock.size(); ++r)
        EXPECT_EQ(lines[r + 1].substr(0, lines[r + 1].find(',')), clock[r]) << lines[r + 1];

    const ProgramResult summary = ecmlog(dir, {"summary", "far.csv"});
    EXPECT_EQ(summary.status, 0) << summary.err;
    EXPECT_NE(summary.out.find("Rows          6 in 1 block"), std::string::npos) << summary.out;

    for (const char* elapsed : {"inf", "-inf", "nan", "1e400"}) {
        write(dir, "bad.csv", logText(kPreamble, {"Elapsed(s)"}, {"1.5", elapsed, "2.5"}));
        const ProgramResult bad = ecmlog(dir, {"csv", "bad.csv"});
        EXPECT_EQ(bad.status, 1) << elapsed;
        EXPECT_EQ(bad.err, "ecmlog: bad.csv:4: field 1 (Elapsed(s)): \"" + std::string(elapsed) +
                               "\" is not a number\n");
    }
}

// --- Where it writes --------------------------------------------------------------------

TEST(EcmlogOutput, DashMeansStandardOutput) {
    ScratchDir dir;
    write(dir, "ECMLOG.CSV", goodLog());
    struct Case {
        const char* command;
        const char* file;
    };
    for (const Case& c : {Case{"csv", "tidy.csv"}, Case{"report", "drive.html"}}) {
        const ProgramResult toFile = ecmlog(dir, {c.command, "ECMLOG.CSV", "-o", c.file});
        if (toFile.err.find("built without the HTML report") != std::string::npos) continue;
        ASSERT_EQ(toFile.status, 0) << toFile.err;
        const ProgramResult toOut = ecmlog(dir, {c.command, "ECMLOG.CSV", "-o", "-"});
        EXPECT_EQ(toOut.status, 0) << c.command << ": " << toOut.err;
        EXPECT_EQ(toOut.err, "") << c.command;
        EXPECT_FALSE(toOut.out.empty()) << c.command;
        EXPECT_TRUE(toOut.out == dir.read(c.file)) << c.command << " wrote another text";
        EXPECT_FALSE(dir.exists("-")) << c.command << " wrote a file named -";
        EXPECT_FALSE(dir.exists("-.part")) << c.command;
    }
}

// --- Its usage --------------------------------------------------------------------------

TEST(EcmlogUsage, DashHIsHelp) {
    ScratchDir dir;
    const ProgramResult help = ecmlog(dir, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("Usage: ecmlog summary LOG [--all-samples]\n")) << help.out;
    EXPECT_EQ(help.err, "");
    for (const char* same : {"-h", "help"}) {
        const ProgramResult run = ecmlog(dir, {same});
        EXPECT_EQ(run.status, 0) << same;
        EXPECT_EQ(run.out, help.out) << same;
        EXPECT_EQ(run.err, "") << same;
    }
}

// Every command answers --help (and -h, after anything) on standard output
// with its own usage, and exits 0, whatever else is on the line.
TEST(EcmlogUsage, EveryCommandHasItsOwnHelp) {
    ScratchDir dir;
    for (const std::string command :
         {"summary", "csv", "report", "compare", "card", "image", "follow"}) {
        SCOPED_TRACE(command);
        const ProgramResult help = ecmlog(dir, {command, "--help"});
        EXPECT_EQ(help.status, 0);
        EXPECT_TRUE(help.out.starts_with("Usage: ecmlog " + command + " ")) << help.out;
        EXPECT_NE(help.out.find("\nExit status: "), std::string::npos) << help.out;
        EXPECT_EQ(help.err, "");
        const ProgramResult late = ecmlog(dir, {command, "no-such.csv", "-h"});
        EXPECT_EQ(late.status, 0);
        EXPECT_EQ(late.out, help.out);
    }
}

// --- Several drives ----------------------------------------------------------------------

// The synthetic drive, of `seconds`, started on `date`.
std::string driveOn(const std::string& date, double seconds) {
    std::string text = testing::syntheticDrive(seconds);
    return "Date:" + date + text.substr(text.find(" Time:"));
}

// "Fuel trim: 123 of 456 rows": the rows counted, from the first such line after `from`.
long rowsCounted(const std::string& text, std::size_t from = 0) {
    const std::size_t at = text.find("Fuel trim: ", from);
    return at == std::string::npos ? -1 : std::stol(text.substr(at + 11));
}

// Each picked drive as its own summary says it, then one table over them
// all: its counts are the sums of the single ones', its text the table of
// their cells added up. The dates pick drives inclusively.
TEST(EcmlogSeveralDrives, OneFuelTableOverThePickedDrives) {
    ScratchDir dir;
    write(dir, "may.csv", driveOn("2026-05-01", 270));
    write(dir, "june.csv", driveOn("2026-06-30", 200));
    write(dir, "july.csv", driveOn("2026-07-01", 150));
    const ProgramResult may = ecmlog(dir, {"summary", "may.csv"});
    const ProgramResult june = ecmlog(dir, {"summary", "june.csv"});
    ASSERT_EQ(may.status, 0) << may.err;
    ASSERT_EQ(june.status, 0) << june.err;
    const ProgramResult season = ecmlog(dir, {"summary", "may.csv", "july.csv", "june.csv",
                                              "--since", "2026-05-01", "--until", "2026-06-30"});
    ASSERT_EQ(season.status, 0) << season.err;
    const std::string together = "\nAll 2 drives together\n";
    ASSERT_TRUE(season.out.starts_with(may.out + "\n" + june.out + together)) << season.out;

    const std::size_t tableAt = season.out.find(together);
    EXPECT_EQ(rowsCounted(season.out, tableAt), rowsCounted(may.out) + rowsCounted(june.out));
    EXPECT_GT(rowsCounted(may.out), 0);
    DriveLog mayLog, juneLog;
    Result<DriveLog> parsed = readDriveLog("may.csv", dir.read("may.csv"));
    ASSERT_TRUE(parsed.ok()) << parsed.problem();
    mayLog = std::move(*parsed);
    parsed = readDriveLog("june.csv", dir.read("june.csv"));
    ASSERT_TRUE(parsed.ok()) << parsed.problem();
    juneLog = std::move(*parsed);
    FuelTable sum = fuelTrimTable(mayLog), june30 = fuelTrimTable(juneLog);
    for (auto cells : {&FuelTable::cells, &FuelTable::learnCells}) {
        for (std::size_t c = 0; c < (sum.*cells).size(); ++c) {
            FuelCell& to = (sum.*cells)[c];
            const FuelCell& from = (june30.*cells)[c];
            to.samples += from.samples;
            to.fineSum += from.fineSum;
            to.coarseSum += from.coarseSum;
            to.fineSquares += from.fineSquares;
            to.coarseSquares += from.coarseSquares;
        }
    }
    sum.rowsCounted += june30.rowsCounted;
    sum.rowsInRange += june30.rowsInRange;
    // After the fuel correction over both, the fuel-trim table closes the text.
    const std::size_t fuelAt = season.out.find("Fuel trim: ", tableAt);
    ASSERT_NE(fuelAt, std::string::npos);
    EXPECT_EQ(season.out.substr(fuelAt), fuelTableText(mayLog, sum, {}));
}

// The cells of a page's fuel-trim table (both views): samples, and the two
// means where there are samples, by the cell's own attributes.
struct PageCell {
    long samples = 0;
    double fine = 0, coarse = 0;
};
std::map<std::string, PageCell> pageCells(const std::string& page) {
    std::map<std::string, PageCell> cells;
    const std::regex cell(
        "data-((?:rpm|learn)-cell=\"\\d+\"(?: data-air-cell=\"\\d+\")?) data-samples=\"(\\d+)\""
        "(?: data-fine=\"([\\d.]+)\" data-coarse=\"([\\d.]+)\")?");
    const std::string table = page.substr(page.find("<section id=\"fuel\">"));
    for (std::sregex_iterator it(table.begin(), table.end(), cell), end; it != end; ++it) {
        const std::smatch& m = *it;
        PageCell& c = cells[m[1].str()];
        c.samples = std::stol(m[2].str());
        if (m[3].matched) {
            c.fine = std::stod(m[3].str());
            c.coarse = std::stod(m[4].str());
        }
    }
    return cells;
}

std::string pageData(const std::string& page) {
    const std::string open = "<script id=\"drive-data\" type=\"application/json\">";
    const std::size_t at = page.find(open) + open.size();
    return page.substr(at, page.find("</script>", at) - at);
}

// The season's page of the picked drives: each drive's data as its own page
// has it, and a fuel-trim table whose every cell is the sum of the single
// pages' (samples added, means weighted by them, to their two decimals).
TEST(EcmlogSeveralDrives, ASeasonPageAgreesWithEachDrivesOwn) {
    ScratchDir dir;
    write(dir, "may.csv", driveOn("2026-05-01", 270));
    write(dir, "june.csv", driveOn("2026-06-30", 200));
    write(dir, "july.csv", driveOn("2026-07-01", 150));
    for (const char* name : {"may", "june"}) {
        const ProgramResult one =
            ecmlog(dir, {"report", std::string(name) + ".csv", "-o", std::string(name) + ".html"});
        ASSERT_EQ(one.status, 0) << one.err;
    }
    const ProgramResult made =
        ecmlog(dir, {"report", "may.csv", "july.csv", "june.csv", "--since", "2026-05-01",
                     "--until", "2026-06-30", "-o", "season.html"});
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string season = dir.read("season.html"), may = dir.read("may.html"),
                      june = dir.read("june.html");
    EXPECT_NE(season.find("<h1>2 drives, 2026-05-01 to 2026-06-30</h1>"), std::string::npos);
    EXPECT_EQ(pageData(season), "{\"drives\":[" + pageData(may) + "," + pageData(june) + "]}");

    // The grid's 256 cells, and the learn cells any drive was in.
    const auto together = pageCells(season), first = pageCells(may), second = pageCells(june);
    EXPECT_GT(together.size(), 16u * 16u);
    for (const auto* single : {&first, &second})
        for (const auto& [where, cell] : *single) EXPECT_EQ(together.count(where), 1u) << where;
    long samples = 0;
    const auto in = [](const std::map<std::string, PageCell>& cells, const std::string& where) {
        const auto found = cells.find(where);
        return found == cells.end() ? PageCell{} : found->second;
    };
    for (const auto& [where, cell] : together) {
        const PageCell a = in(first, where), b = in(second, where);
        EXPECT_EQ(cell.samples, a.samples + b.samples) << where;
        samples += cell.samples;
        if (cell.samples == 0) continue;
        const long n = cell.samples;
        const auto weighted = [&a, &b, n](double PageCell::*mean) {
            return (a.*mean * static_cast<double>(a.samples) +
                    b.*mean * static_cast<double>(b.samples)) /
                   static_cast<double>(n);
        };
        EXPECT_NEAR(cell.fine, weighted(&PageCell::fine), 0.01) << where;
        EXPECT_NEAR(cell.coarse, weighted(&PageCell::coarse), 0.01) << where;
    }
    EXPECT_GT(samples, 1000);
    // One drive picked: its own page.
    const ProgramResult one = ecmlog(
        dir, {"report", "may.csv", "june.csv", "--until", "2026-05-31", "-o", "picked.html"});
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(pageData(dir.read("picked.html")), pageData(may));
}

// What picks no drive, or a date that is none, is told.
// A folder stands for its logs in the order the drives started, whatever
// their names: the board's drive logger writes one file a drive there. A
// file without a dated preamble is left out, told; a folder below is not
// looked in.
TEST(EcmlogSeveralDrives, AFolderIsItsLogsInTheOrderTheyStarted) {
    ScratchDir dir;
    std::filesystem::create_directories(dir.file("drives/older"));
    write(dir, "drives/b.csv", driveOn("2026-05-01", 40));
    write(dir, "drives/a.csv", driveOn("2026-06-30", 30));
    write(dir, "drives/c.csv", driveOn("2026-05-02", 20));
    write(dir, "drives/notes.txt", "tyres at 32 psi\n");
    write(dir, "drives/older/d.csv", driveOn("2026-04-01", 20));
    const std::vector<std::string> inOrder = {"drives/b.csv", "drives/c.csv", "drives/a.csv"};
    const std::string leftOut =
        "ecmlog: warning: drives/notes.txt: no date and time in its first line; left out\n";
    for (const std::string verb : {"summary", "report"}) {
        std::vector<std::string> folder = {verb, "drives"}, files = {verb};
        files.insert(files.end(), inOrder.begin(), inOrder.end());
        if (verb == std::string("report")) {
            folder.insert(folder.end(), {"-o", "-"});
            files.insert(files.end(), {"-o", "-"});
        }
        const ProgramResult fromFolder = ecmlog(dir, folder);
        const ProgramResult fromFiles = ecmlog(dir, files);
        ASSERT_EQ(fromFiles.status, 0) << fromFiles.err;
        EXPECT_EQ(fromFolder.status, 0) << fromFolder.err;
        EXPECT_EQ(fromFolder.err, leftOut);
        EXPECT_TRUE(fromFolder.out == fromFiles.out) << verb << ": the folder's output differs";
    }

    std::filesystem::create_directories(dir.file("empty"));
    write(dir, "empty/notes.txt", "nothing logged yet\n");
    const ProgramResult none = ecmlog(dir, {"summary", "empty"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err,
              "ecmlog: warning: empty/notes.txt: no date and time in its first line; left out\n"
              "ecmlog: empty holds no log (no file in it starts with a dated preamble)\n");
}

TEST(EcmlogSeveralDrives, DatesThatPickNothingAreTold) {
    ScratchDir dir;
    write(dir, "may.csv", driveOn("2026-05-01", 30));
    write(dir, "nodate.csv", logText("Date:someday Time:10:00:00", {"Elapsed(s)"}, {"1.5"}));
    const ProgramResult none = ecmlog(dir, {"summary", "may.csv", "--since", "2026-05-02"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "ecmlog: no log given starts between 2026-05-02 and any date\n");
    const ProgramResult undated =
        ecmlog(dir, {"summary", "nodate.csv", "may.csv", "--until", "2026-12-31"});
    EXPECT_EQ(undated.status, 0) << undated.err;
    EXPECT_EQ(undated.err,
              "ecmlog: warning: nodate.csv: no date as YYYY-MM-DD in its first line; left out\n");
    EXPECT_EQ(undated.out.find("All "), std::string::npos) << "one drive, no combined table";
}

}  // namespace
}  // namespace ecm::ecmlog
