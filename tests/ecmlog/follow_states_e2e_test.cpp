// Each state the log can tell, with a real ecmlink and simulated ECM: follow
// in a terminal and a served follow's stream (the page's status text comes in
// its "state" event) both say which holds: no log yet, logging, logging
// switched off, the ECM gone with ecmlink still holding its log, and ecmlink
// ended, its lock on the log gone.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "ecmlink_fixture.h"
#include "rig/background_program.h"

namespace ecm::ecmlog {
namespace {

const std::string kLog = "ECMLOG.CSV";

// A port free on loopback a moment ago: bound, asked, let go.
int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0) ::close(fd);
    return port;
}

// The served follow's event stream, read as the page reads it.
class EventStream {
  public:
    explicit EventStream(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            return;
        const std::string ask = "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        connected_ =
            ::send(fd_, ask.data(), ask.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(ask.size());
    }
    ~EventStream() {
        if (fd_ >= 0) ::close(fd_);
    }
    EventStream(const EventStream&) = delete;
    EventStream& operator=(const EventStream&) = delete;
    bool connected() const { return connected_; }

    // Reads what came within `ms`; the data of the latest "state" event.
    const std::string& latestState(int ms) {
        pollfd ready{fd_, POLLIN, 0};
        if (::poll(&ready, 1, ms) > 0) {
            char buffer[8192];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n > 0) received_.append(buffer, static_cast<std::size_t>(n));
        }
        const std::string mark = "event: state\ndata: ";
        const std::size_t at = received_.rfind(mark);
        if (at != std::string::npos) {
            const std::size_t end = received_.find('\n', at + mark.size());
            if (end != std::string::npos) {
                state_ = received_.substr(at + mark.size(), end - at - mark.size());
                received_.erase(0, end);
            }
        }
        return state_;
    }

  private:
    int fd_;
    bool connected_ = false;
    std::string received_;
    std::string state_;
};

class FollowStates : public e2e::EcmlinkTest {
  protected:
    // `ecmlog follow TARGET --serve` on a free port of loopback, in the
    // test's folder; null when no port is free.
    std::unique_ptr<e2e::BackgroundProgram> serve(const std::string& target) {
        const int port = freePort();
        if (port == 0) return nullptr;
        return std::make_unique<e2e::BackgroundProgram>(
            e2e::commandFor(e2e::buildDir() / "ecmlog",
                            {"follow", target, "--serve", "127.0.0.1:" + std::to_string(port)}),
            e2e::EnvVars{{"LANG", "C.UTF-8"}, {"XDG_STATE_HOME", dir.path().string()}}, dir.path());
    }
};

// The port a served follow says it follows on, once it says it; 0 if it never does.
int portFollowedOn(const e2e::BackgroundProgram& served) {
    std::smatch found;
    const std::regex url("following on http://127\\.0\\.0\\.1:([0-9]+)/");
    std::string said;
    const bool told = e2e::BackgroundProgram::waitFor([&] {
        said = served.output();
        return std::regex_search(said, found, url);
    });
    return told ? std::stoi(found[1].str()) : 0;
}

TEST_F(FollowStates, TheTerminalAndThePageSayWhichStateTheLogIsIn) {
    // Both follows start before there is a log.
    e2e::TerminalOptions options;
    options.argv = e2e::commandFor(e2e::buildDir() / "ecmlog", {"follow", kLog});
    options.workDir = dir.path().string();
    options.env = {{"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}, {"TERM", "xterm-256color"}};
    e2e::Terminal follow(options);
    const auto served = serve(kLog);
    ASSERT_TRUE(served) << "no free port";
    const int port = portFollowedOn(*served);
    ASSERT_NE(port, 0) << served->output();
    EventStream stream(port);
    ASSERT_TRUE(stream.connected());

    // Key L, and the log state it leads to on row 25.
    const auto switchLogging = [&](const std::string& shown) {
        app->type("L");
        ASSERT_TRUE(app->waitFor([&] { return app->textAt(25, 25, 3) == shown; })) << app->dump();
    };
    struct Step {
        const char* name;
        std::function<void()> act;
        const char* state;  // the status word, in the terminal and the page
        const char* still;  // the line under it (a part of it; the seconds vary)
    };
    const std::vector<Step> steps = {
        {"no log yet", [] {}, "no log yet", ""},
        {"logging",
         [&] {
             // The port by a link of this test's own, which goes with the
             // simulator: once it is stopped, ecmlink's retries find nothing,
             // never a pty of the same number another program has since.
             const std::string adapter = dir.file("adapter").string();
             ASSERT_NO_FATAL_FAILURE(
                 startSim({"--packet", std::string(126, '0'), "--link", adapter}));
             startApp(adapter);
             ASSERT_NO_FATAL_FAILURE(answerPrompt());
             ASSERT_NO_FATAL_FAILURE(enterPages());
             ASSERT_NO_FATAL_FAILURE(switchLogging("ON "));
         },
         "logging", ""},
        {"logging switched off", [&] { ASSERT_NO_FATAL_FAILURE(switchLogging("OFF")); },
         "logging off", "logging is switched off in ecmlink (L switches it on)"},
        {"the ECM killed while logging",
         [&] {
             ASSERT_NO_FATAL_FAILURE(switchLogging("ON "));
             const std::size_t before = dir.read(kLog).size();
             ASSERT_TRUE(app->waitFor([&] { return dir.read(kLog).size() > before; }))
                 << "rows again";
             sim->stop();
         },
         "no rows", "the ECM link may be lost"},
        {"ecmlink quit",
         [&] {
             app->type("q");
             app->waitForExit();
         },
         "ecmlink ended", "ecmlink ended, the log is closed"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        ASSERT_NO_FATAL_FAILURE(step.act());
        const std::string word = std::string("|  ") + step.state + "  |";
        EXPECT_TRUE(follow.waitFor([&] {
            return follow.rowText(1).find(word) != std::string::npos &&
                   follow.rowText(2).find(step.still) != std::string::npos;
        })) << follow.dump();
        const std::string logging = std::string("\"logging\":\"") + step.state + "\"";
        std::string state;
        EXPECT_TRUE(e2e::BackgroundProgram::waitFor([&] {
            state = stream.latestState(100);
            return state.find(logging) != std::string::npos &&
                   state.find(step.still) != std::string::npos;
        })) << state;
    }
    follow.type("q");
    EXPECT_EQ(follow.waitForExit(), 0) << follow.dump();
    served->signal(SIGTERM);
    EXPECT_EQ(served->waitForExit(), 0) << served->output();
}

// The board's two services end to end: the drive logger writes a file a key
// cycle into its folder, and the served follow of that folder says it waits
// for the engine between drives and moves to each new drive by itself.
TEST_F(FollowStates, AServedFolderMovesToEachNewDrive) {
    std::filesystem::create_directory(dir.file("drives"));
    const auto served = serve("drives");
    ASSERT_TRUE(served) << "no free port";
    const int port = portFollowedOn(*served);
    ASSERT_NE(port, 0) << served->output();
    EventStream stream(port);
    ASSERT_TRUE(stream.connected());

    // Three key cycles, of which the logger's start (its calibration first)
    // may miss the first; the port by a link that goes with the simulator.
    const std::string adapter = dir.file("adapter").string();
    ASSERT_NO_FATAL_FAILURE(startSim({"--ignition", "on=3,off=6,cycles=3", "--link", adapter}));
    e2e::BackgroundProgram logger(
        e2e::commandFor(e2e::ecmlinkPath(), {"--log-drives", "drives", "--end-silence", "1"}),
        {{"ECM_PORT", adapter}, {"ASAN_OPTIONS", e2e::childAsanOptions()}}, dir.path());
    std::string state;
    const auto stateIs = [&](const std::string& logging) {
        return e2e::BackgroundProgram::waitFor(
            [&] {
                state = stream.latestState(100);
                return state.find("\"logging\":\"" + logging + "\"") != std::string::npos;
            },
            std::chrono::seconds(20));
    };
    for (const char* drive : {"first", "second"}) {
        SCOPED_TRACE(drive);
        EXPECT_TRUE(stateIs("logging")) << state << "\n" << logger.output();
        EXPECT_TRUE(stateIs("waiting for the engine")) << state << "\n" << logger.output();
    }
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator(dir.file("drives")))
        ++files;
    EXPECT_GE(files, 2u) << logger.output();
    logger.signal(SIGTERM);
    EXPECT_EQ(logger.waitForExit(), 128 + SIGTERM) << logger.output();
    served->signal(SIGTERM);
    EXPECT_EQ(served->waitForExit(), 0) << served->output();
}

}  // namespace
}  // namespace ecm::ecmlog
