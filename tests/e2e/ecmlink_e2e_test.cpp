// ecmlink end to end: the real program in an 80x25 pseudo-terminal, working in
// a scratch folder, talking to the simulated ECM through ECM_PORT; from the
// start-up prompt through the link-test screen to the main loop's first page.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ecmlink_fixture.h"
#include "log/log_layout.h"

namespace ecm::e2e {
namespace {

const std::string kSendHeading = "Send status (successful is four 1's):";
const std::string kFourGoodSends = " 1  1  1  1";
const std::string kEchoHeading = "Echo and response:";
const std::string kDataHeading =
    "63-byte data pack (should stop receiving at byte 64 (C/S) when successful):";
const std::string kPageOneHeader = pageHeader(1);
constexpr int kHeaderColour = 13;

// The engine at idle; --fast answers at once instead of at the line's pace.
const std::vector<std::string> kFastSim = {"--scenario", "idle", "--fast"};
const std::vector<std::string> kFastSilentSim = {"--scenario", "idle", "--fast", "--fault",
                                                 "silent"};
const std::vector<std::string> kPacedSilentSim = {"--scenario", "idle", "--fault", "silent"};

std::string trimmed(std::string s) {
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

bool isBlank(const std::string& s) {
    return s.find_first_not_of(" \n") == std::string::npos;
}

std::string hexText(unsigned value) {
    std::ostringstream out;
    out << std::uppercase << std::hex << value;
    return out.str();
}

// The data entries " k:XX " for k = 1..64, read back from the rows they fill;
// nullopt (with the reason) unless all 64 stand there in order, then blanks.
std::optional<std::vector<unsigned>> dataEntries(const std::string& text, std::string& why) {
    std::vector<unsigned> bytes;
    size_t pos = 0;
    for (unsigned k = 1; k <= 64; ++k) {
        const std::string label = " " + std::to_string(k) + ":";
        if (text.compare(pos, label.size(), label) != 0) {
            why = "entry " + std::to_string(k) + " not at offset " + std::to_string(pos);
            return std::nullopt;
        }
        pos += label.size();
        const size_t end = text.find_first_not_of("0123456789ABCDEF", pos);
        if (end == std::string::npos || end == pos || end - pos > 2 || text[end] != ' ') {
            why = "entry " + std::to_string(k) + " has no hex byte and blank";
            return std::nullopt;
        }
        bytes.push_back(
            static_cast<unsigned>(std::stoul(text.substr(pos, end - pos), nullptr, 16)));
        pos = end + 1;
    }
    if (!isBlank(text.substr(pos))) {
        why = "more after entry 64: " + trimmed(text.substr(pos));
        return std::nullopt;
    }
    return bytes;
}

// The simulator's statistics file: one "name=value" line per figure.
std::map<std::string, std::string> statsFigures(const std::string& text) {
    std::map<std::string, std::string> figures;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
        if (const auto eq = line.find('='); eq != std::string::npos)
            figures[line.substr(0, eq)] = line.substr(eq + 1);
    return figures;
}

class Ecmlink : public EcmlinkTest {
  protected:
    bool anyInstructionShown() const {
        for (int r = 1; r <= 5; ++r)
            if (app->rowStartsWith(r, kLinkTestInstructions[static_cast<size_t>(r - 1)]))
                return true;
        return false;
    }

    bool rowIs(int row, const std::string& text) const {
        return trimmed(app->rowText(row)) == text;
    }

    void quitWithExitMessage(const std::string& key = "q") {
        ASSERT_NO_FATAL_FAILURE(quit(key));
        EXPECT_NE(app->screenText().find(kExitMessage), std::string::npos) << app->dump();
        EXPECT_TRUE(app->altScreenUsed()) << app->dump();
        EXPECT_FALSE(app->altScreenActive()) << app->dump();
    }
};

// --- Start-up ---------------------------------------------------------------

struct LogNameCase {
    const char* name;
    const char* answer;
    const char* file;
};
class EcmlinkStartUp : public Ecmlink, public ::testing::WithParamInterface<LogNameCase> {};

TEST_P(EcmlinkStartUp, PromptThenLinkTestScreenAndLogHeading) {
    const auto [name, answer, file] = GetParam();
    ASSERT_NO_FATAL_FAILURE(startSim(kFastSim));
    startApp();

    // The calibration writes nothing; the prompt is the first thing shown.
    std::string early;
    ASSERT_TRUE(app->waitFor([&] {
        if (promptShown(*app)) return true;
        if (early.empty() && !isBlank(app->screenText())) early = app->dump();
        return false;
    })) << app->dump();
    EXPECT_EQ(early, "") << "shown before the prompt";
    for (int r = 2; r <= 25; ++r) EXPECT_TRUE(isBlank(app->rowText(r))) << app->dump();

    app->type(std::string(answer) + "\r");
    ASSERT_TRUE(app->waitFor([&] { return linkTestShown(*app); })) << app->dump();
    EXPECT_TRUE(isBlank(app->rowText(6))) << app->dump();
    EXPECT_TRUE(dir.exists(file)) << app->dump();
    if (std::string(file) != "ECMLOG.CSV") {
        EXPECT_FALSE(dir.exists("ECMLOG.CSV"));
    }

    ASSERT_NO_FATAL_FAILURE(quitWithExitMessage());
    const std::string log = dir.read(file);
    const auto lines = crlfLines(log);
    ASSERT_EQ(lines.size(), 2u) << log;
    EXPECT_TRUE(log.ends_with("\r\n")) << log;
    EXPECT_TRUE(lines[0].starts_with("Date:")) << lines[0];
    EXPECT_TRUE(lines[1].starts_with("Elapsed(s),")) << lines[1];
    EXPECT_EQ(std::count(lines[1].begin(), lines[1].end(), ','),
              static_cast<std::ptrdiff_t>(kFullRowFields) - 1)
        << "heading fields: " << lines[1];
}

INSTANTIATE_TEST_SUITE_P(LogNames, EcmlinkStartUp,
                         ::testing::Values(LogNameCase{"EmptyAnswer", "", "ECMLOG.CSV"},
                                           LogNameCase{"TypedName", "drive1.csv", "drive1.csv"},
                                           // typed in a Latin-1 terminal: no UTF-8 text
                                           LogNameCase{"Latin1Name", "caf\xE9.csv", "caf\xE9.csv"}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// --- Quitting -----------------------------------------------------------------

class EcmlinkQuitKey : public Ecmlink, public ::testing::WithParamInterface<const char*> {};

TEST_P(EcmlinkQuitKey, EndsTheProgramAndLeavesTheEcmAlone) {
    ASSERT_NO_FATAL_FAILURE(enterLinkTest(kFastSim));
    ASSERT_NO_FATAL_FAILURE(quitWithExitMessage(GetParam()));
    EXPECT_TRUE(sim->running()) << sim->output();
    EXPECT_TRUE(sim->stop().has_value()) << sim->output();
}

INSTANTIATE_TEST_SUITE_P(Keys, EcmlinkQuitKey, ::testing::Values("Q", "q"),
                         [](const auto& param_info) {
                             return std::string(param_info.param) == "Q" ? "Upper" : "Lower";
                         });

TEST_F(Ecmlink, QuitWhileAPollWaitsForTheSilentEcm) {
    ASSERT_NO_FATAL_FAILURE(enterLinkTest(kPacedSilentSim));
    app->type("1");
    ASSERT_TRUE(app->waitFor([&] { return rowIs(8, kFourGoodSends); })) << app->dump();
    ASSERT_NO_FATAL_FAILURE(quitWithExitMessage());
}

// A termination signal ends the program in the same order as the quit key:
// at the prompt and on the link-test screen.
class EcmlinkSigterm : public Ecmlink, public ::testing::WithParamInterface<bool> {};

TEST_P(EcmlinkSigterm, EndsInOrderAndRestoresTheTerminal) {
    const bool atLinkTest = GetParam();
    ASSERT_NO_FATAL_FAILURE(startSim(kFastSim));
    startApp();
    if (atLinkTest)
        ASSERT_NO_FATAL_FAILURE(answerPrompt(""));
    else
        ASSERT_TRUE(app->waitFor([&] { return promptShown(*app); })) << app->dump();
    ASSERT_TRUE(app->kill(SIGTERM));
    const auto status = app->waitForExit();
    ASSERT_TRUE(status.has_value()) << app->dump();
    EXPECT_TRUE(*status == 0 || *status == 128 + SIGTERM) << "status " << *status << "\n"
                                                          << app->dump();
    EXPECT_TRUE(app->altScreenUsed()) << app->dump();
    EXPECT_FALSE(app->altScreenActive()) << "terminal not restored\n" << app->dump();
}

INSTANTIATE_TEST_SUITE_P(Stages, EcmlinkSigterm, ::testing::Values(false, true),
                         [](const auto& param_info) {
                             return param_info.param ? "LinkTest" : "Prompt";
                         });

// --- Polls by hand on the link-test screen ------------------------------------

TEST_F(Ecmlink, KeyOneShowsAGoodExchange) {
    const std::string statsFile = dir.file("sim-stats.txt").string();
    std::vector<std::string> simOptions = kFastSim;
    simOptions.insert(simOptions.end(), {"--stats", statsFile});
    ASSERT_NO_FATAL_FAILURE(enterLinkTest(simOptions));
    app->type("1");
    // The checksum line comes last. Wait until it shows, whole, what the data
    // entries on the screen make it: the ECM's reply header (80 95 1), its 63
    // data bytes and the checksum byte sum to 0 mod 256.
    std::string why;
    std::vector<unsigned> bytes;
    std::string expected, byte64;
    const bool complete = app->waitFor([&] {
        std::string entries;
        for (int r = 14; r <= 20; ++r) entries += app->rowText(r);
        const auto shown = dataEntries(entries, why);
        if (!shown) return false;
        bytes = *shown;
        unsigned sum = 0x80 + 0x95 + 0x01;
        for (size_t k = 0; k < 63; ++k) sum += bytes[k];
        expected = hexText((256 - sum % 256) % 256);
        byte64 = hexText(bytes[63]);
        why = "no checksum line \"Cksum:" + expected + " - Byte64:" + byte64 +
              "\" at row 25, column 57";
        return trimmed(app->textAt(25, 57, 24)) == "Cksum:" + expected + " - Byte64:" + byte64;
    });
    ASSERT_TRUE(complete) << why << "\n" << app->dump();
    EXPECT_EQ(expected, byte64) << "the packet's checksum byte is wrong\n" << app->dump();

    EXPECT_TRUE(rowIs(7, kSendHeading)) << app->dump();
    EXPECT_TRUE(rowIs(8, kFourGoodSends)) << app->dump();
    EXPECT_TRUE(isBlank(app->rowText(9))) << app->dump();
    EXPECT_TRUE(rowIs(10, kEchoHeading)) << app->dump();
    EXPECT_TRUE(rowIs(11, "80,56,1,29,80,95,1,")) << app->dump();
    EXPECT_TRUE(isBlank(app->rowText(12))) << app->dump();
    EXPECT_TRUE(rowIs(13, kDataHeading)) << app->dump();

    ASSERT_NO_FATAL_FAILURE(quitWithExitMessage());
    // The ECM saw one data-stream request, its four bytes and nothing else.
    ASSERT_TRUE(sim->stop().has_value()) << sim->output();
    const std::string stats = dir.read("sim-stats.txt");
    auto figures = statsFigures(stats);
    EXPECT_EQ(figures["requests_data_stream"], "1") << stats;
    EXPECT_EQ(figures["requests_memory_read"], "0") << stats;
    EXPECT_EQ(figures["requests_bad_checksum"], "0") << stats;
    EXPECT_EQ(figures["unknown_bytes"], "0") << stats;
    EXPECT_EQ(figures["bytes_received"], "4") << stats;
}

TEST_F(Ecmlink, KeyOneWithASilentEcmShowsOnlyTheEcho) {
    ASSERT_NO_FATAL_FAILURE(enterLinkTest(kFastSilentSim));
    app->type("1");
    ASSERT_TRUE(app->waitFor([&] { return rowIs(11, "80,56,1,29,"); })) << app->dump();
    EXPECT_TRUE(rowIs(8, kFourGoodSends)) << app->dump();
    EXPECT_TRUE(rowIs(10, kEchoHeading)) << app->dump();

    // The key 2 is taken once the poll has given up. Until the screen is left,
    // nothing more may appear: no reply bytes, no data heading, no checksum.
    app->type("2");
    std::string extra;
    const bool left = app->waitFor([&] {
        if (!anyInstructionShown()) return true;
        if (extra.empty() && (!rowIs(11, "80,56,1,29,") || !isBlank(app->rowText(13)) ||
                              app->textAt(25, 57, 6) == "Cksum:"))
            extra = app->dump();
        return false;
    });
    EXPECT_EQ(extra, "") << "the silent poll showed more than the echo";
    EXPECT_TRUE(left) << app->dump();
}

TEST_F(Ecmlink, KeyTwoLeavesForPageOne) {
    ASSERT_NO_FATAL_FAILURE(enterLinkTest(kFastSim));
    app->type("2");
    ASSERT_TRUE(app->waitFor([&] { return !anyInstructionShown(); })) << app->dump();
    ASSERT_TRUE(app->waitFor([&] { return app->rowText(1) == kPageOneHeader; })) << app->dump();
    for (int c = 1; c <= 80; ++c) {
        const Cell cell = app->cell(1, c);
        if (cell.ch != U' ') {
            EXPECT_EQ(cell.fg, kHeaderColour) << "column " << c << "\n" << app->dump();
        }
    }
    ASSERT_NO_FATAL_FAILURE(quitWithExitMessage());
}

// --- A port that cannot be opened -----------------------------------------------

TEST_F(Ecmlink, UnopenablePortIsReportedAndTheProgramGoesOn) {
    const std::string port = dir.file("no-such-device").string();
    startApp(port);
    ASSERT_NO_FATAL_FAILURE(answerPrompt(""));
    // The reason follows the device; a long line may be cut at the screen's edge.
    const std::string reason = std::string(std::strerror(ENOENT)).substr(0, 12);
    ASSERT_TRUE(app->waitFor([&] {
        const std::string row = app->rowText(23);
        const auto device = row.find(port);
        return device != std::string::npos &&
               row.find(reason, device + port.size()) != std::string::npos;
    })) << "row 23 should name "
        << port << " and say \"" << reason << "...\"\n"
        << app->dump();

    // Polls still run (and find nothing); the quit key still works.
    app->type("1");
    ASSERT_TRUE(app->waitFor([&] { return rowIs(7, kSendHeading); })) << app->dump();
    EXPECT_TRUE(app->running()) << app->dump();
    ASSERT_NO_FATAL_FAILURE(quitWithExitMessage());
}

}  // namespace
}  // namespace ecm::e2e
