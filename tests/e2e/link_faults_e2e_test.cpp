// A noisy line end to end. On the link-test screen a stray byte ahead of the
// echo is shown and passed over, and the poll is good. In the
// main loop at the line's own rate, a stray byte or a pasted burst of keys
// costs at most the poll it hits and the one after; the rows are counted
// against the simulator's own figures, and not one wrong row is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ecmlink_fixture.h"
#include "rig/fixed_packet.h"

namespace ecm::e2e {
namespace {

const std::string kEchoAndHeader = "80,56,1,29,80,95,1,";

// The checksum line on row 25: "Cksum:XX - Byte64:YY"; true when both agree.
std::optional<bool> checksumsAgree(const Terminal& app) {
    const std::string line = app.textAt(25, 57, 22);
    if (line.rfind("Cksum:", 0) != 0) return std::nullopt;
    const auto dash = line.find(" - Byte64:");
    if (dash == std::string::npos) return std::nullopt;
    const std::string expected = line.substr(6, dash - 6);
    std::string received = line.substr(dash + 10);
    received.erase(received.find_last_not_of(' ') + 1);
    return expected == received;
}

std::string requestsSeen(const ScratchDir& dir) {
    const std::string stats = dir.read("stats.txt");
    const auto at = stats.find("requests_data_stream=");
    if (at == std::string::npos) return "";
    return stats.substr(at + 21, stats.find('\n', at) - at - 21);
}

TEST(EcmlinkStrayByte, AheadOfTheEchoIsShownAndPassedOver) {
    ScratchDir dir;
    // Every second request gets an unsolicited byte ahead of its echo.
    EcmSim sim({"--scenario", "static", "--fast", "--fault", "stray:every=2", "--stats",
                dir.file("stats.txt").string()});
    Terminal app(ecmlinkOptions(dir, sim.ptyPath()));
    ASSERT_NO_FATAL_FAILURE(answerPromptIn(app));

    struct Step {
        const char* requests;
        bool strayFirst;
    };
    for (const Step& step : {Step{"1", false}, Step{"2", true}, Step{"3", false}}) {
        app.type("1");
        ASSERT_TRUE(app.waitFor([&] {
            // The stray byte stands ahead of the echo, as "XX,".
            const std::string row11 = app.textAt(11, 1, 40);
            const auto echo = row11.find(kEchoAndHeader);
            return requestsSeen(dir) == step.requests && checksumsAgree(app) == true &&
                   echo != std::string::npos && (echo > 0) == step.strayFirst;
        })) << "poll "
            << step.requests << "\n"
            << app.dump();
    }
    app.type("q");
    EXPECT_EQ(app.waitForExit(), 0) << app.dump();
}

// --- The main loop on a noisy line, at the line's rate ------------------------

std::map<std::string, long> figures(const ScratchDir& dir) {
    std::map<std::string, long> values;
    std::istringstream in(dir.read("stats.txt"));
    for (std::string line; std::getline(in, line);) {
        const auto eq = line.find('=');
        if (eq != std::string::npos) values[line.substr(0, eq)] = std::stol(line.substr(eq + 1));
    }
    return values;
}

// The log's data rows so far: complete lines after the preamble and heading.
std::vector<std::string> dataRows(const ScratchDir& dir) {
    std::string text = dir.read("ECMLOG.CSV");
    text.erase(text.rfind("\r\n") == std::string::npos ? 0 : text.rfind("\r\n") + 2);
    std::vector<std::string> rows;
    const auto lines = crlfLines(text);
    for (size_t i = 2; i < lines.size(); ++i) {
        if (!lines[i].empty()) rows.push_back(lines[i]);
    }
    return rows;
}

struct LoggedRun {
    long rows = 0;
    long requests = 0;  // answered while logging was on
    long faults = 0;    // injected meanwhile
    long wrongRows = 0;
};

// Logs at least `rows` rows with the simulator faulting as given; `during`
// runs once logging is on. The figures are read when logging goes on and off.
LoggedRun logOnANoisyLine(const std::vector<std::string>& faults, size_t rows,
                          const std::function<void(Terminal&)>& during) {
    ScratchDir dir;
    std::vector<std::string> options = {"--packet", fixedPacketHex(), "--stats",
                                        dir.file("stats.txt").string()};
    options.insert(options.end(), faults.begin(), faults.end());
    EcmSim sim(options);
    Terminal app(ecmlinkOptions(dir, sim.ptyPath()));
    LoggedRun run;
    const auto fail = [&](const char* what) {
        ADD_FAILURE() << what << "\n" << app.dump();
        return run;
    };
    if (!answerPrompt(app)) return fail("no link test");
    if (!enterPages(app)) return fail("no page 1");
    app.type("L");
    if (!app.waitFor([&] { return app.textAt(25, 25, 3) == "ON "; })) return fail("logging not on");
    const auto before = figures(dir);
    during(app);
    if (!app.waitFor([&] { return dataRows(dir).size() >= rows; }, std::chrono::seconds(60)))
        return fail("too few rows");
    app.type("L");
    if (!app.waitFor([&] { return app.textAt(25, 25, 3) == "OFF"; }))
        return fail("logging not off");
    const auto after = figures(dir);
    app.type("q");
    EXPECT_EQ(app.waitForExit(), 0) << app.dump();

    const auto logged = dataRows(dir);
    run.rows = static_cast<long>(logged.size());
    for (const std::string& row : logged) run.wrongRows += rowHoldsFixedPacket(row) ? 0 : 1;
    run.requests = after.at("requests_data_stream") - before.at("requests_data_stream");
    run.faults = after.at("faults_injected") - before.at("faults_injected");
    return run;
}

// Each fault costs the poll it hits and at most the one after; the polls
// running when logging went on and off may be logged or not.
void expectOneLostPollPerFault(const LoggedRun& run) {
    EXPECT_EQ(run.wrongRows, 0);
    EXPECT_GE(run.rows, run.requests - 2 * run.faults - 2)
        << run.requests << " requests, " << run.faults << " faults";
    EXPECT_LE(run.rows, run.requests + 1);
}

TEST(EcmlinkNoisyLine, AStrayByteCostsOnePollAtTheLineRate) {
    const LoggedRun run = logOnANoisyLine({"--fault", "stray:every=7"}, 80, [](Terminal&) {});
    EXPECT_GE(run.faults, 8);
    expectOneLostPollPerFault(run);
}

// A byte inserted inside a reply, of the value that makes the frame read
// shifted still check out: that reply is dropped once the byte it pushed out
// shows ahead of the next echo, and the next poll is good. Not one row is
// written from a shifted frame.
TEST(EcmlinkNoisyLine, AnExtraByteInsideAReplyNeverBecomesARow) {
    const LoggedRun run = logOnANoisyLine({"--fault", "insert=20:every=10"}, 80, [](Terminal&) {});
    EXPECT_GE(run.faults, 7);
    EXPECT_EQ(run.wrongRows, 0);
    EXPECT_GE(run.rows, run.requests - run.faults - 2)
        << run.requests << " requests, " << run.faults << " faults";
}

// Chatter between the exchanges of a busy line: the frame a byte follows may
// have been read shifted, so it is dropped; nothing else is lost.
TEST(EcmlinkNoisyLine, ChatterWhilePollingCostsTheFrameItFollows) {
    const LoggedRun run = logOnANoisyLine({"--fault", "chatter:every=3"}, 80, [](Terminal&) {});
    EXPECT_GE(run.faults, 5);
    expectOneLostPollPerFault(run);
}

// An ECM of another calibration or a clone board: any header it keeps to is
// learned from its good replies, and every reply is logged.
TEST(EcmlinkAnyEcm, AHeaderOfItsOwnIsLoggedWithoutErrors) {
    for (const char* header : {"809401", "000000"}) {
        SCOPED_TRACE(header);
        const LoggedRun run = logOnANoisyLine({"--header", header}, 40, [](Terminal& app) {
            app.type("4");
            EXPECT_TRUE(app.waitFor([&] {
                return app.textAt(24, 1, 28) == "Error: 0  Error Count:     0";
            })) << app.dump();
        });
        EXPECT_EQ(run.faults, 0);
        expectOneLostPollPerFault(run);
    }
}

// One bit of the header flipped on the line costs that reply alone, not the
// good one before it.
TEST(EcmlinkAnyEcm, AFlippedHeaderBitCostsItsOwnReplyOnly) {
    const LoggedRun run =
        logOnANoisyLine({"--fault", "garble:byte=2:every=5"}, 60, [](Terminal&) {});
    EXPECT_GE(run.faults, 10);
    EXPECT_EQ(run.wrongRows, 0);
    // Two rows lost a flip would leave about requests - 2 x faults; a third
    // of the faults more is room for a poll a loaded machine loses besides.
    EXPECT_GE(run.rows, run.requests - run.faults - std::max(2L, run.faults / 3))
        << run.requests << " requests, " << run.faults << " faults";
    EXPECT_LE(run.rows, run.requests + 1);
}

// An ECM (or adapter) that sends one byte after every reply, one byte time
// after the checksum and ahead of the next echo: the byte is learned as the
// replies' tail and every reply is logged. A byte beyond it still costs the
// frame it follows, and an extra byte inside a reply never becomes a row.
TEST(EcmlinkAnyEcm, AByteAfterEveryReplyIsItsTailAndNothingMoreIs) {
    struct Case {
        const char* what;
        std::vector<std::string> faults;
        bool eachFaultDropsAFrame;
    };
    const Case cases[] = {
        {"the tail alone", {}, false},
        {"an extra byte inside a reply", {"--fault", "insert=20:every=10"}, true},
        {"a sporadic extra byte after a reply", {"--fault", "insert=65:every=7"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> options = {"--trailing-byte", "0x5A"};
        options.insert(options.end(), c.faults.begin(), c.faults.end());
        const LoggedRun run = logOnANoisyLine(options, 60, [](Terminal& app) {
            EXPECT_EQ(app.textAt(2, 1, 80), std::string(80, ' ')) << app.dump();
        });
        EXPECT_EQ(run.wrongRows, 0);
        EXPECT_LE(run.rows, run.requests + 1);
        if (!c.eachFaultDropsAFrame) {
            EXPECT_EQ(run.faults, 0);
            EXPECT_GE(run.rows, run.requests - 2) << run.requests << " requests";
            continue;
        }
        EXPECT_GE(run.faults, 5);
        EXPECT_GE(run.rows, run.requests - run.faults - 2)
            << run.requests << " requests, " << run.faults << " faults";
        EXPECT_LE(run.rows, run.requests - run.faults + 2)
            << run.requests << " requests, " << run.faults << " faults";
    }
}

// Each link error as the README, link_error.h and the manual give it: the
// fault on every request, and the code page 4 then shows.
TEST(EcmlinkLinkErrors, EachFaultShowsItsCodeOnPageFour) {
    struct Case {
        const char* fault;
        const char* shown;
    };
    const Case cases[] = {
        {"silent", "Error: 1"},         // nothing after the echo
        {"truncate=40", "Error: 2"},    // the reply stops early
        {"bad-checksum", "Error: 3"},   // the checksum is wrong
        {"garble:byte=2", "Error: 3"},  // the header is broken
        {"stray", "Error: 4"},          // a byte follows every frame
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        EcmSim sim({"--scenario", "static", "--fault", c.fault});
        ScratchDir dir;
        Terminal app(ecmlinkOptions(dir, sim.ptyPath()));
        ASSERT_TRUE(answerPrompt(app)) << app.dump();
        ASSERT_TRUE(enterPages(app)) << app.dump();
        app.type("4");
        EXPECT_TRUE(app.waitFor([&] {
            return app.textAt(24, 1, 8) == c.shown && app.textAt(24, 24, 5) != "    0" &&
                   app.textAt(24, 24, 5) != "    1";
        })) << app.dump();
        app.type("q");
        EXPECT_EQ(app.waitForExit(), 0) << app.dump();
    }
}

TEST(EcmlinkNoisyLine, APastedBurstOfKeysLosesNoPoll) {
    const LoggedRun run = logOnANoisyLine({}, 60, [](Terminal& app) {
        app.type(std::string(3000, 'x'));  // keys that do nothing
    });
    EXPECT_EQ(run.faults, 0);
    expectOneLostPollPerFault(run);
}

}  // namespace
}  // namespace ecm::e2e
