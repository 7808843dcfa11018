// The live page in a real browser: headless Chromium opens the page from a
// served follow on loopback, takes its event stream, and the test reads the
// DOM it leaves: a gauge per shown value holding the last row's value, the
// rows charted, the trouble-code bits, and no script error.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "channels/derived_values.h"
#include "live/live_feed.h"
#include "live/live_hub.h"
#include "live/live_server.h"
#include "program_run.h"

namespace ecm::ecmlog {
namespace {

namespace fs = std::filesystem;

std::string chromiumPath() {
    if (const char* set = std::getenv("ECM_CHROMIUM"); set != nullptr && *set != '\0') return set;
    for (const char* name : {"chromium", "chromium-browser"})
        if (std::string found = testing::findOnPath(name); !found.empty()) return found;
    return "";
}

std::string attribute(const std::string& dom, const std::string& element, const std::string& name) {
    std::smatch match;
    const std::regex pattern("<" + element + "\\b[^>]*\\b" + name + "=\"([^\"]*)\"");
    return std::regex_search(dom, match, pattern) ? match[1].str() : std::string("(none)");
}

TEST(FollowPageInBrowser, ShowsTheLastRowsValuesInItsGaugesWithoutAScriptError) {
    const std::string chromium = chromiumPath();
    ASSERT_FALSE(chromium.empty())
        << "no chromium on PATH: install Debian's chromium (bash scripts/setup.sh)";
    std::string pattern = (fs::temp_directory_path() / "ecmlog-live-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;

    LiveHub hub;
    Result<std::unique_ptr<LiveServer>> server =
        LiveServer::start({ServeAddress{"127.0.0.1", 0}, "", livePage()}, hub);
    ASSERT_TRUE(server) << server.problem();
    FollowEvent drive;
    drive.kind = FollowEvent::Kind::NewDrive;
    for (int i = 0; i < kDerivedValues; ++i)
        drive.columns.push_back({"Value " + std::to_string(i), "u"});
    drive.columns[static_cast<std::size_t>(kEngineSpeed - kFirstDerived)] = {"Engine Speed", "RPM"};
    drive.troubleBytes = {"Malf1", "Malf2"};
    hub.startDrive(driveEvent(drive, {kEngineSpeed, kCoolant, kAirFlow}, 120));
    FollowEvent row;
    row.troubleValues = {0, 0};
    for (int n = 0; n < 100; ++n) {
        row.elapsed = 0.087 * n;
        row.derived.fill(n);
        row.derived[static_cast<std::size_t>(kEngineSpeed - kFirstDerived)] = 800 + 10 * n;
        if (n == 99) row.troubleValues = {0, 0x05};
        hub.publish(rowEvent(row));
    }
    hub.broadcast(stateEvent(FollowState{}, 0));

    std::vector<std::string> argv = {chromium,
                                     "--headless",
                                     "--disable-gpu",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--user-data-dir=" + (dir / "profile").string(),
                                     "--window-size=390,844",
                                     "--enable-logging=stderr",
                                     "--v=0",
                                     "--virtual-time-budget=5000"};
    if (geteuid() == 0) argv.push_back("--no-sandbox");
    argv.push_back("--dump-dom");
    argv.push_back("http://127.0.0.1:" + std::to_string((*server)->port()) + "/");
    // The browser's clock waits while a request is open, and a stream never
    // ends: once the page has joined and had a moment to take what was sent,
    // the streams are closed (and the page's retry refused), and the DOM comes.
    std::thread closer([&hub] {
        for (int tries = 0; tries < 600 && hub.clients() == 0; ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::this_thread::sleep_for(std::chrono::seconds(1));
        hub.closeAll();
    });
    const auto run = testing::runProgram(argv, dir.string(), std::chrono::seconds(90));
    closer.join();
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string& dom = run.out;
    ASSERT_NE(dom.find("</html>"), std::string::npos) << run.err;

    EXPECT_EQ(attribute(dom, "html", "data-script-errors"), "(none)");
    EXPECT_EQ(run.err.find("Uncaught"), std::string::npos) << run.err;
    EXPECT_EQ(attribute(dom, "body", "data-rows"), "100");
    // A gauge per shown value, in order, each with the last row's value (dimmed
    // or not: once the streams are closed the values grow old).
    const std::regex gauge(
        "class=\"gauge( stale)?\" data-column=\"(\\d+)\" data-value=\"([^\"]*)\"");
    std::vector<std::pair<std::string, std::string>> gauges;
    for (auto it = std::sregex_iterator(dom.begin(), dom.end(), gauge);
         it != std::sregex_iterator(); ++it)
        gauges.emplace_back((*it)[2].str(), (*it)[3].str());
    const std::vector<std::pair<std::string, std::string>> expected = {
        {std::to_string(kEngineSpeed - kFirstDerived), "1790"},
        {std::to_string(kCoolant - kFirstDerived), "99"},
        {std::to_string(kAirFlow - kFirstDerived), "99"}};
    EXPECT_EQ(gauges, expected);
    EXPECT_NE(dom.find("Malf2: bits 1, 3"), std::string::npos)
        << "the trouble-code bits of the last row";
}

}  // namespace
}  // namespace ecm::ecmlog
