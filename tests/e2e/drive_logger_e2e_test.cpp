// The headless logger (ecmlink --log-drives) against the simulated ECM on a
// pty, run as a service runs it: no terminal, its own folder. Key cycles give
// dated files with the rows of their own drive; a stop signal leaves the open
// drive complete, a kill at most its last row cut; a name that is taken is
// never replaced; an adapter pulled out is told with the pages' words and
// found again.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "rig/background_program.h"
#include "rig/ecm_sim.h"
#include "rig/programs.h"
#include "rig/scratch_dir.h"

namespace ecm::e2e {
namespace {

namespace fs = std::filesystem;

// A figure of ecmsim's stats file, or its list of figures ("29,33").
std::vector<long> figures(const std::string& stats, const std::string& name) {
    std::vector<long> values;
    const auto at = stats.find("\n" + name + "=");
    if (at == std::string::npos) return values;
    std::istringstream list(stats.substr(at + name.size() + 2, stats.find('\n', at + 1) - at));
    for (std::string item; std::getline(list, item, ',');) values.push_back(std::stol(item));
    return values;
}

std::string readWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

struct DriveLoggerE2e : ::testing::Test {
    ScratchDir dir;
    fs::path drives = dir.file("drives");
    std::optional<EcmSim> sim;
    std::optional<BackgroundProgram> logger;

    void SetUp() override {
        ASSERT_TRUE(dir.hasDefinitionFile());
        ASSERT_TRUE(fs::exists(ecmlinkPath())) << ecmlinkPath() << " is not built";
        fs::create_directory(drives);
    }
    void startLogger(const std::string& port) {
        logger.emplace(commandFor(ecmlinkPath(), {"--log-drives", "drives", "--end-silence", "1"}),
                       EnvVars{{"ECM_PORT", port}, {"ASAN_OPTIONS", childAsanOptions()}},
                       dir.path());
    }
    std::string stats() const { return dir.read("stats.txt"); }
    // The drives' files, in the order their names sort.
    std::vector<fs::path> driveFiles() const {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(drives)) files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        return files;
    }
    // The data rows of a drive's file, after its preamble and heading.
    static std::vector<std::string> rowsOf(const fs::path& file) {
        const std::vector<std::string> lines = crlfLines(readWhole(file));
        EXPECT_GE(lines.size(), 2u) << file;
        if (lines.size() < 2) return {};
        EXPECT_TRUE(lines[0].starts_with("Date:")) << file;
        EXPECT_TRUE(lines[1].starts_with("Elapsed")) << file;
        return {lines.begin() + 2, lines.end()};
    }
    bool rowsAtLeast(std::size_t n) {
        const std::vector<fs::path> files = driveFiles();
        return !files.empty() && crlfLines(readWhole(files.front())).size() >= n + 2;
    }
};

// Three key cycles: three dated files, each with as many rows as the ECM gave
// good replies in that key-on period, and none that runs across a key-off.
TEST_F(DriveLoggerE2e, ThreeKeyCyclesGiveThreeDatedFilesOfTheirOwnRows) {
    sim.emplace(std::vector<std::string>{"--ignition", "on=2,off=2,cycles=3", "--stats",
                                         dir.file("stats.txt").string()});
    startLogger(sim->ptyPath());
    ASSERT_TRUE(BackgroundProgram::waitFor(
        [&] { return count(logger->output(), "drive ended after 1 s of silence") == 3; },
        std::chrono::seconds(30)))
        << logger->output();
    logger->signal(SIGTERM);
    EXPECT_EQ(logger->waitForExit(), 128 + SIGTERM) << logger->output();
    sim->stop();
    const std::vector<long> replies = figures(stats(), "key_on_replies");
    const std::vector<fs::path> files = driveFiles();
    ASSERT_EQ(replies.size(), 3u) << stats();
    ASSERT_EQ(files.size(), 3u) << logger->output();
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string name = files[i].filename().string();
        // Named by its start: 2027-01-04-1932.csv, or with the seconds when taken.
        EXPECT_TRUE(name.size() == 19 || name.size() == 21) << name;
        EXPECT_EQ(name.substr(4, 1) + name.substr(7, 1) + name.substr(10, 1), "---") << name;
        const std::vector<std::string> rows = rowsOf(files[i]);
        EXPECT_EQ(static_cast<long>(rows.size()), replies[i]) << name << "\n" << stats();
        // Its seconds count from its own start and stay within its 2 s key-on.
        ASSERT_FALSE(rows.empty()) << name;
        EXPECT_LT(std::stod(rows.back().substr(0, rows.back().find(','))), 2.5) << name;
        EXPECT_NE(logger->output().find("drive began: " + fs::canonical(files[i]).string()),
                  std::string::npos)
            << logger->output();
    }
}

// SIGTERM in the middle of a drive completes its file: every row whole, as
// many as the logger says, all but at most the reply cut short by the stop.
TEST_F(DriveLoggerE2e, SigtermMidDriveLeavesTheFileComplete) {
    sim.emplace(std::vector<std::string>{"--stats", dir.file("stats.txt").string()});
    startLogger(sim->ptyPath());
    ASSERT_TRUE(BackgroundProgram::waitFor([&] { return rowsAtLeast(20); })) << logger->output();
    logger->signal(SIGTERM);
    EXPECT_EQ(logger->waitForExit(), 128 + SIGTERM) << logger->output();
    sim->stop();
    const std::vector<fs::path> files = driveFiles();
    ASSERT_EQ(files.size(), 1u);
    const std::string text = readWhole(files[0]);
    EXPECT_TRUE(text.ends_with("\r\n"));
    const std::vector<std::string> rows = rowsOf(files[0]);
    for (const std::string& row : rows) EXPECT_EQ(count(row, ","), 212u) << row;
    const long sent = figures(stats(), "replies_sent").at(0);
    EXPECT_GE(static_cast<long>(rows.size()), sent - 1) << stats();
    EXPECT_LE(static_cast<long>(rows.size()), sent) << stats();
    EXPECT_NE(logger->output().find("complete, " + std::to_string(rows.size()) + " rows"),
              std::string::npos)
        << logger->output();
}

// SIGKILL leaves no time to close: at most the last row is cut, and ecmlog
// reads the rest with one warning.
TEST_F(DriveLoggerE2e, SigkillMidDriveCutsAtMostTheLastRow) {
    sim.emplace(std::vector<std::string>{});
    startLogger(sim->ptyPath());
    ASSERT_TRUE(BackgroundProgram::waitFor([&] { return rowsAtLeast(20); })) << logger->output();
    logger->signal(SIGKILL);
    EXPECT_EQ(logger->waitForExit(), 128 + SIGKILL);
    const std::vector<fs::path> files = driveFiles();
    ASSERT_EQ(files.size(), 1u);
    const std::string text = readWhole(files[0]);
    const std::vector<std::string> lines = crlfLines(text);
    const std::size_t whole = text.ends_with("\r\n") ? lines.size() : lines.size() - 1;
    for (std::size_t i = 2; i < whole; ++i) EXPECT_EQ(count(lines[i], ","), 212u) << i;
    BackgroundProgram summary(commandFor(buildDir() / "ecmlog", {"summary", files[0].string()}), {},
                              dir.path());
    EXPECT_EQ(summary.waitForExit(), 0) << summary.output();
    EXPECT_LE(count(summary.output(), "warning"), 1u) << summary.output();
    EXPECT_NE(summary.output().find("Rows"), std::string::npos) << summary.output();
}

// Files already there under the names a drive could take keep every byte.
TEST_F(DriveLoggerE2e, ANameThatIsTakenIsNeverReplaced) {
    // Every minute name of the next two minutes, so whenever the drive begins
    // its first choice is taken.
    std::vector<fs::path> taken;
    for (int minutes = 0; minutes <= 2; ++minutes) {
        const std::time_t at = std::time(nullptr) + 60 * minutes;
        std::tm local{};
        localtime_r(&at, &local);
        char name[32];
        std::strftime(name, sizeof name, "%Y-%m-%d-%H%M.csv", &local);
        taken.push_back(drives / name);
        std::ofstream(taken.back(), std::ios::binary) << "an older drive\r\n";
    }
    sim.emplace(std::vector<std::string>{});
    startLogger(sim->ptyPath());
    ASSERT_TRUE(BackgroundProgram::waitFor([&] { return driveFiles().size() == 4; }))
        << logger->output();
    ASSERT_TRUE(BackgroundProgram::waitFor([&] {
        for (const fs::path& file : driveFiles())
            // Looked at while it is written: the preamble, the heading, three rows.
            if (readWhole(file) != "an older drive\r\n" && crlfLines(readWhole(file)).size() >= 5)
                return true;
        return false;
    })) << logger->output();
    logger->signal(SIGTERM);
    EXPECT_EQ(logger->waitForExit(), 128 + SIGTERM);
    for (const fs::path& file : taken) EXPECT_EQ(readWhole(file), "an older drive\r\n") << file;
}

// The adapter pulled out in the middle of a drive: the drive ends after the
// silence, the loss is told in the words of the pages, the port is tried again
// and, once it is back, the next drive begins.
TEST_F(DriveLoggerE2e, AnAdapterPulledOutIsToldAndFoundAgain) {
    const std::string device = dir.file("adapter").string();  // a link to whichever pty serves
    sim.emplace(std::vector<std::string>{"--link", device});
    startLogger(device);
    ASSERT_TRUE(BackgroundProgram::waitFor([&] { return rowsAtLeast(5); })) << logger->output();
    sim->stop();
    ASSERT_TRUE(BackgroundProgram::waitFor([&] {
        const std::string said = logger->output();
        return said.find("ecmlink: Serial port lost: " + device) != std::string::npos &&
               said.find("- retrying\n") != std::string::npos &&
               said.find("drive ended after 1 s of silence") != std::string::npos;
    })) << logger->output();
    sim.emplace(std::vector<std::string>{"--link", device});
    ASSERT_TRUE(BackgroundProgram::waitFor([&] {
        return logger->output().find("is open again (1 loss)") != std::string::npos &&
               driveFiles().size() == 2;
    })) << logger->output();
    logger->signal(SIGTERM);
    EXPECT_EQ(logger->waitForExit(), 128 + SIGTERM) << logger->output();
    EXPECT_EQ(count(logger->output(), "drive began: "), 2u) << logger->output();
}

}  // namespace
}  // namespace ecm::e2e
