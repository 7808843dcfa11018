// The report in a real browser: headless Chromium (Debian's chromium) loads a
// page ecmlog wrote, runs its scripts, and the test reads the DOM it leaves:
// the marker the page sets once every chart is drawn, the charts and series,
// the points with the gap between logging periods, the fuel-table cells, and
// no script error. Then the synthetic drive's page is driven with real mouse
// and key events by report_in_browser.js (node and puppeteer-core, from the
// build's npm folder). Screenshots are kept in build/test-artifacts/.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "log/log_layout.h"
#include "log_writer.h"
#include "program_run.h"
#include "read/drive_log.h"
#include "sim_drive.h"
#include "synthetic_drive.h"

namespace ecm::ecmlog::testing {
namespace {

namespace fs = std::filesystem;

// A browser found by the ECM_CHROMIUM setting, or on PATH.
std::string chromiumPath() {
    if (const char* set = std::getenv("ECM_CHROMIUM"); set != nullptr && *set != '\0') return set;
    for (const char* name : {"chromium", "chromium-browser"})
        if (std::string found = findOnPath(name); !found.empty()) return found;
    return "";
}

// ecmlog with `args`, behind the emulator of a cross build (qemu-user:
// ECMLOG_EMULATOR holds its words with ';' between them, empty natively).
std::vector<std::string> ecmlogCommand(const std::vector<std::string>& args) {
    std::vector<std::string> command;
    std::istringstream emulator(ECMLOG_EMULATOR);
    for (std::string word; std::getline(emulator, word, ';');)
        if (!word.empty()) command.push_back(word);
    command.push_back(ECMLOG_PATH);
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

class ReportInBrowser : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!ECMLOG_REPORT_BUILT)
            GTEST_SKIP() << "ecmlog was built without the HTML report (ECM_REPORT=OFF: npm was "
                            "missing when the build was configured)";
        chromium = chromiumPath();
        ASSERT_FALSE(chromium.empty())
            << "no chromium on PATH: install Debian's chromium (bash scripts/setup.sh) "
               "or name one in ECM_CHROMIUM";
        std::string pattern = (fs::temp_directory_path() / "ecmlog-browser-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        if (!dir.empty()) fs::remove_all(dir, ignored);
    }

    // Chromium's options for one headless run, with a fresh profile each time.
    std::vector<std::string> browser(const std::vector<std::string>& what) {
        const std::string profile = (dir / ("profile-" + std::to_string(runs++))).string();
        fs::create_directories(profile);
        std::vector<std::string> argv = {chromium,
                                         "--headless",
                                         "--disable-gpu",
                                         "--disable-quic",
                                         "--no-first-run",
                                         "--disable-background-networking",
                                         "--disable-component-update",
                                         "--disable-sync",
                                         "--user-data-dir=" + profile,
                                         "--window-size=1280,3200",
                                         "--enable-logging=stderr",
                                         "--v=0",
                                         "--virtual-time-budget=15000"};
        if (geteuid() == 0) argv.push_back("--no-sandbox");  // Chromium refuses root otherwise
        argv.insert(argv.end(), what.begin(), what.end());
        return argv;
    }

    std::string chromium;
    fs::path dir;
    int runs = 0;
};

std::string attribute(const std::string& dom, const std::string& element, const std::string& name) {
    std::smatch match;
    const std::regex pattern("<" + element + "\\b[^>]*\\b" + name + "=\"([^\"]*)\"");
    return std::regex_search(dom, match, pattern) ? match[1].str() : std::string("(none)");
}

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size())
        ++n;
    return n;
}

TEST_F(ReportInBrowser, DrawsEveryChartAndTheFuelTableWithoutAScriptError) {
    // Two logging periods of an engine sweeping 800-3975 rpm at a steady 131/126 trim.
    LogWriter writer(shippedDefinitions());
    writer.loggingOn();
    float t = 10;
    for (int block = 0; block < 2; ++block) {
        for (int i = 0; i < 300; ++i) {
            Packet packet = distinctPacket(i);
            packet[10] = static_cast<std::uint8_t>(32 + i % 128);  // engine speed / 25
            packet[35] = 20;                                       // 20 g/s
            packet[18] = 131;
            packet[19] = 126;
            packet[7] = 160;  // warm
            packet[8] = 1;    // closed loop
            writer.packet(t += 0.09f, packet);
        }
        writer.loggingOff();
        writer.loggingOn();
        t += 30;
    }
    { std::ofstream(dir / "ECMLOG.CSV", std::ios::binary) << writer.text(); }
    const auto made = runProgram(ecmlogCommand(
        {"report", (dir / "ECMLOG.CSV").string(), "-o", (dir / "drive.html").string()}));
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string url = "file://" + (dir / "drive.html").string();

    const auto run =
        runProgram(browser({"--dump-dom", url}), dir.string(), std::chrono::seconds(90));
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string& dom = run.out;
    ASSERT_NE(dom.find("</html>"), std::string::npos) << "no page came back:\n" << run.err;

    // No script error, by the page's own record and by the browser's console.
    EXPECT_EQ(attribute(dom, "html", "data-script-errors"), "(none)");
    EXPECT_EQ(run.err.find("Uncaught"), std::string::npos) << run.err;
    // Every chart drawn: nine charts, eleven series, 600 rows and one gap point.
    EXPECT_EQ(attribute(dom, "body", "data-ready"), "1");
    EXPECT_EQ(attribute(dom, "body", "data-charts"), "9");
    EXPECT_EQ(attribute(dom, "body", "data-series"), "11");
    EXPECT_EQ(attribute(dom, "body", "data-points"), "601");
    EXPECT_EQ(count(dom, "class=\"uplot"), 9u + 2u);  // and the scatter plot and histogram
    EXPECT_GE(count(dom, "<canvas"), 9u);
    EXPECT_NE(dom.find("Engine Speed  RPM"), std::string::npos);
    // The picker, the scatter plot's three and the histogram's list every
    // other column (every field but the time); the time axis has two.
    EXPECT_EQ(count(dom, "<option value="), 5 * (kFullRowFields - 1) + 2u);
    // Fuel table: 256 cells, and 256 learn cells (byte 44 differs on every
    // packet); rows 2-9 (800-3975 rpm) of the 16-24 g/s column hold the samples.
    EXPECT_EQ(count(dom, "data-samples="), 256u + 256u);
    const std::regex filledCell(
        "data-air-cell=\"2\" data-samples=\"(\\d+)\" data-fine=\"([\\d.]+)\" "
        "data-coarse=\"([\\d.]+)\"");
    int samples = 0;
    for (auto it = std::sregex_iterator(dom.begin(), dom.end(), filledCell);
         it != std::sregex_iterator(); ++it) {
        samples += std::stoi((*it)[1].str());
        EXPECT_EQ((*it)[2].str(), "131");
        EXPECT_EQ((*it)[3].str(), "126");
    }
    EXPECT_EQ(samples, 600);

    // The screenshot, kept for a person to look at.
    fs::create_directories(ECMLOG_ARTIFACT_DIR);
    const std::string shot = std::string(ECMLOG_ARTIFACT_DIR) + "/ecmlog-report.png";
    fs::remove(shot);
    const auto picture =
        runProgram(browser({"--screenshot=" + shot, url}), dir.string(), std::chrono::seconds(90));
    ASSERT_EQ(picture.status, 0) << picture.err;
    ASSERT_TRUE(fs::exists(shot)) << picture.err;
    std::ifstream png(shot, std::ios::binary);
    char signature[8] = {};
    png.read(signature, 8);
    EXPECT_EQ(std::string(signature + 1, 3), "PNG");
    EXPECT_GT(fs::file_size(shot), 20000u);
}

TEST_F(ReportInBrowser, ZoomPanPickScatterAndReadOnAPhone) {
    ASSERT_FALSE(std::string(ECMLOG_NODE).empty())
        << "no node: install Debian's nodejs and npm (bash scripts/setup.sh)";
    // A column whose name holds markup, which must stay text (and would load
    // an image, a request the script fails on, if it did not).
    std::string drive = syntheticDrive();
    const std::size_t name = drive.find(",PromIdHi,");
    ASSERT_NE(name, std::string::npos);
    drive.replace(name + 1, 8, "<b>Hi</b><img src=x>");
    { std::ofstream(dir / "ECMLOG.CSV", std::ios::binary) << drive; }
    const auto made = runProgram(ecmlogCommand(
        {"report", (dir / "ECMLOG.CSV").string(), "-o", (dir / "drive.html").string()}));
    ASSERT_EQ(made.status, 0) << made.err;

    fs::create_directories(ECMLOG_ARTIFACT_DIR);
    for (const char* shot : {"ecmlog-report-390.png", "ecmlog-report-1400.png"})
        fs::remove(fs::path(ECMLOG_ARTIFACT_DIR) / shot);
    setenv("NODE_PATH", ECMLOG_NODE_MODULES, 1);
    setenv("ECM_CHROMIUM", chromium.c_str(), 1);
    const auto run = runProgram({ECMLOG_NODE, ECMLOG_BROWSER_SCRIPT, (dir / "drive.html").string(),
                                 ECMLOG_ARTIFACT_DIR, (dir / "ECMLOG.CSV").string()},
                                dir.string(), std::chrono::seconds(100));
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("all checks passed"), std::string::npos) << run.out << run.err;
    for (const char* shot : {"ecmlog-report-390.png", "ecmlog-report-1400.png"})
        EXPECT_TRUE(fs::exists(fs::path(ECMLOG_ARTIFACT_DIR) / shot)) << shot;
}

// The fix at the top of a simulated drive's page: +8 % at 60 mph comes back
// as the verdict on the first screen, and the learn-cell table reads on a phone.
TEST_F(ReportInBrowser, TheFixIsOnTheFirstScreenAndFitsAPhone) {
    ASSERT_FALSE(std::string(ECMLOG_NODE).empty())
        << "no node: install Debian's nodejs and npm (bash scripts/setup.sh)";
    SimDrive drive;
    drive.fuelErrors = {{2000, 2800, 30, 45, 8}};
    { std::ofstream(dir / "ECMLOG.CSV", std::ios::binary) << simDriveLog(drive); }
    const auto made = runProgram(ecmlogCommand(
        {"report", (dir / "ECMLOG.CSV").string(), "-o", (dir / "drive.html").string()}));
    ASSERT_EQ(made.status, 0) << made.err;
    fs::create_directories(ECMLOG_ARTIFACT_DIR);
    setenv("NODE_PATH", ECMLOG_NODE_MODULES, 1);
    setenv("ECM_CHROMIUM", chromium.c_str(), 1);
    const auto run = runProgram(
        {ECMLOG_NODE, ECMLOG_FIX_SCRIPT, (dir / "drive.html").string(), ECMLOG_ARTIFACT_DIR,
         R"(^Cell 10 \(\d+-\d+ rpm, \d+-\d+ g/s\): \+[78]\.\d % ± 0\.\d, \d+ s$)"},
        dir.string(), std::chrono::seconds(100));
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("all checks passed"), std::string::npos) << run.out << run.err;
    for (const char* shot : {"ecmlog-fix-390.png", "ecmlog-fix-1400.png"})
        EXPECT_TRUE(fs::exists(fs::path(ECMLOG_ARTIFACT_DIR) / shot)) << shot;
}

// Before and after on one page: a simulated drive 8 % lean in cell 10, then
// one 3 % lean there; the line of the cell that changed significantly reads
// as ecmlog compare's text of the same two drives.
TEST_F(ReportInBrowser, TheComparePageReadsAsTheComparisonText) {
    ASSERT_FALSE(std::string(ECMLOG_NODE).empty())
        << "no node: install Debian's nodejs and npm (bash scripts/setup.sh)";
    for (const auto& [name, percent] :
         {std::pair{"before.csv", 8.0}, std::pair{"after.csv", 3.0}}) {
        SimDrive drive;
        drive.fuelErrors = {{2000, 2800, 30, 45, percent}};
        std::ofstream(dir / name, std::ios::binary) << simDriveLog(drive);
    }
    const std::string before = (dir / "before.csv").string(), after = (dir / "after.csv").string();
    const auto text = runProgram(ecmlogCommand({"compare", before, after}));
    ASSERT_EQ(text.status, 0) << text.err;
    ASSERT_NE(text.out.find("significant\n"), std::string::npos) << text.out;
    { std::ofstream(dir / "compare.txt", std::ios::binary) << text.out; }
    const auto made = runProgram(
        ecmlogCommand({"compare", before, after, "-o", (dir / "compare.html").string()}));
    ASSERT_EQ(made.status, 0) << made.err;
    fs::create_directories(ECMLOG_ARTIFACT_DIR);
    for (const char* shot : {"ecmlog-compare-390.png", "ecmlog-compare-1400.png"})
        fs::remove(fs::path(ECMLOG_ARTIFACT_DIR) / shot);
    setenv("NODE_PATH", ECMLOG_NODE_MODULES, 1);
    setenv("ECM_CHROMIUM", chromium.c_str(), 1);
    const auto run =
        runProgram({ECMLOG_NODE, ECMLOG_COMPARE_SCRIPT, (dir / "compare.html").string(),
                    ECMLOG_ARTIFACT_DIR, (dir / "compare.txt").string()},
                   dir.string(), std::chrono::seconds(100));
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("all checks passed"), std::string::npos) << run.out << run.err;
    for (const char* shot : {"ecmlog-compare-390.png", "ecmlog-compare-1400.png"})
        EXPECT_TRUE(fs::exists(fs::path(ECMLOG_ARTIFACT_DIR) / shot)) << shot;
}

// Two drives on one page: the recount over both, each drive's own, and the overlay.
TEST_F(ReportInBrowser, ASeasonOfTwoDrivesPicksEachAndCountsThemAll) {
    ASSERT_FALSE(std::string(ECMLOG_NODE).empty())
        << "no node: install Debian's nodejs and npm (bash scripts/setup.sh)";
    // June's log starts 30 s into its drive, so that its rows go on where
    // May's logging was off.
    const auto write = [this](const char* name, const std::string& date, double seconds,
                              double from) {
        std::string drive = syntheticDrive(seconds);
        drive.replace(drive.find("2026-05-01"), 10, date);
        std::istringstream lines(drive);
        std::string kept, line;
        for (int n = 0; std::getline(lines, line); ++n)
            if (n < 2 || line.size() <= 1 || std::stod(line) >= from) kept += line + "\n";
        std::ofstream(dir / name, std::ios::binary) << kept;
    };
    write("may.csv", "2026-05-01", 270, 0);
    write("june.csv", "2026-06-30", 400, 35);
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"report", (dir / "may.csv").string(), (dir / "june.csv").string(), "-o",
              (dir / "season.html").string()},
             {"report", (dir / "june.csv").string(), "-o", (dir / "june.html").string()}}) {
        const auto made = runProgram(ecmlogCommand(args));
        ASSERT_EQ(made.status, 0) << made.err;
    }
    fs::create_directories(ECMLOG_ARTIFACT_DIR);
    setenv("NODE_PATH", ECMLOG_NODE_MODULES, 1);
    setenv("ECM_CHROMIUM", chromium.c_str(), 1);
    const auto run = runProgram({ECMLOG_NODE, ECMLOG_SEASON_SCRIPT, (dir / "season.html").string(),
                                 (dir / "june.html").string(), ECMLOG_ARTIFACT_DIR},
                                dir.string(), std::chrono::seconds(100));
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("all checks passed"), std::string::npos) << run.out << run.err;
}

// The page's own unpacking, in the browser, against the log: a log of 70,000
// rows whose values take each of the ways ecmlog packs a column (a counter
// of more values than a code of two bytes holds, few whole values, some
// thousands of values, negative ones, a constant).
TEST_F(ReportInBrowser, EveryWayAColumnIsPackedUnpacksToTheLoggedValues) {
    ASSERT_FALSE(std::string(ECMLOG_NODE).empty())
        << "no node: install Debian's nodejs and npm (bash scripts/setup.sh)";
    LogWriter writer(shippedDefinitions(), false);
    std::string log = writer.text();
    char field[64];
    for (int i = 0; i < 70000; ++i) {
        std::snprintf(field, sizeof field, "%.2f", 5 + i * 0.09);
        log += field;
        std::snprintf(field, sizeof field, ",%.2f,%d,%.1f,%.1f", 1000.25 + i * 0.07, i % 7,
                      (i * 37 % 3001) / 10.0, -(i % 50) * 0.5);
        log += field;
        for (int d = 4; d < ecm::kDerivedValues; ++d) log += ",0";
        log += "\r\n";
    }
    { std::ofstream(dir / "ECMLOG.CSV", std::ios::binary) << log; }
    const auto made = runProgram(ecmlogCommand(
        {"report", (dir / "ECMLOG.CSV").string(), "-o", (dir / "drive.html").string()}));
    ASSERT_EQ(made.status, 0) << made.err;
    setenv("NODE_PATH", ECMLOG_NODE_MODULES, 1);
    setenv("ECM_CHROMIUM", chromium.c_str(), 1);
    const auto run = runProgram({ECMLOG_NODE, ECMLOG_COLUMNS_SCRIPT, (dir / "drive.html").string(),
                                 (dir / "ECMLOG.CSV").string()},
                                dir.string(), std::chrono::seconds(100));
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("forms: dict w=1, dict w=2, scaled\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("all checks passed"), std::string::npos) << run.out << run.err;
}

// The live page of a real served follow in real time, by live_in_browser.js:
// values dimmed with their age and the rate 0 once rows stop, live again when
// they come; a restart with the kept token resumed by the open page within
// 5 s; a new token refused with what to open instead.
TEST_F(ReportInBrowser, TheLivePageTellsStaleValuesAndSurvivesARestart) {
    ASSERT_FALSE(std::string(ECMLOG_NODE).empty())
        << "no node: install Debian's nodejs and npm (bash scripts/setup.sh)";
    std::ofstream(dir / "drive.csv", std::ios::binary) << syntheticDrive(60);
    setenv("NODE_PATH", ECMLOG_NODE_MODULES, 1);
    setenv("ECM_CHROMIUM", chromium.c_str(), 1);
    setenv("ECMLOG_EMULATOR", ECMLOG_EMULATOR, 1);
    const auto run =
        runProgram({ECMLOG_NODE, ECMLOG_LIVE_SCRIPT, ECMLOG_PATH, (dir / "drive.csv").string(),
                    dir.string(), ECMLOG_ARTIFACT_DIR, "47311"},
                   dir.string(), std::chrono::seconds(100));
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("all checks passed"), std::string::npos) << run.out << run.err;
}

}  // namespace
}  // namespace ecm::ecmlog::testing
