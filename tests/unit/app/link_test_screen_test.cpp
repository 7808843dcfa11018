#include <gtest/gtest.h>

#include <numeric>

#include "app/link_test.h"
#include "app/program_end.h"
#include "unit/app/fake_run.h"

namespace ecm {
namespace {

struct LinkTestScreen : ::testing::Test {
    fake::FakeRun run;
    Context& ctx = run.ctx;
    fake::ScriptedEcm ecm{run.fakes.port};

    LinkTestScreen() {
        std::vector<std::uint8_t> data(63);
        std::iota(data.begin(), data.end(), std::uint8_t{1});
        ecm.queuePacket(data);
    }
};

TEST_F(LinkTestScreen, EveryPassRewritesTheInstructionsAndLeavesTheCursorOnRow7) {
    ctx.screen.moveCursor(3, 1);
    ctx.screen.writeText("Ensure that 10kohm resistor is across pins A and B. and more left over");
    EXPECT_TRUE(linkTestPass(ctx));
    EXPECT_EQ(ctx.screen.rowText(1).substr(0, 71),
              "This program is intended for use with a Max-232 circuit on COM 1 going ");
    EXPECT_EQ(ctx.screen.rowText(2).substr(0, 72),
              "to 86-89 GM TPI MAF ALDL pin E or M (data) with common ground on pin A. ");
    // Not cleared: what the shorter line does not cover stays.
    EXPECT_EQ(ctx.screen.rowText(3).substr(0, 70),
              "Ensure that 10kohm resistor is across pins A and B. and more left over");
    EXPECT_EQ(ctx.screen.rowText(4).substr(0, 70),
              "Keep pressing 1 until a nice 63-byte data packet appears each time you");
    EXPECT_EQ(ctx.screen.rowText(5).substr(0, 40), "press 1, then press 2 to enter program: ");
    EXPECT_EQ(ctx.screen.rowText(6), std::string(80, ' '));
    EXPECT_EQ(ctx.screen.cursorRow(), 7);
    EXPECT_EQ(ctx.screen.cell(1, 1).colour, kDefaultColour);  // no colour is set here
    EXPECT_EQ(ecm.requestsSeen(), 0);
}

// Rows 22-24 carry news that is rewritten on every pass, so none goes stale:
// the sound's fallback, the port's state, what works less well than it should.
TEST_F(LinkTestScreen, RowsBelowTheExchangeFollowThePortAndTheSound) {
    const auto row = [&](int r) {
        std::string text = ctx.screen.rowText(r);
        return text.erase(text.find_last_not_of(' ') + 1);
    };
    run.fakes.speaker.noticeText = "tones: terminal bell, no sound device";
    const std::string hint =
        "Low latency refused: echo 1 > /sys/bus/usb-serial/devices/ttyUSB0/latency_timer";
    run.fakes.port.portStatus = {"/dev/ttyUSB0", true, "", 1, hint, ""};
    EXPECT_TRUE(linkTestPass(ctx));
    EXPECT_EQ(row(22), "tones: terminal bell, no sound device");
    EXPECT_EQ(row(23), "");
    EXPECT_EQ(row(24), hint);  // fits the row whole
    // Notes that need two rows wrap at words from row 23, which an open port
    // leaves free; none is cut at column 80.
    const std::string rate = "/dev/ttyUSB0 runs at 9600 baud, not 8192";
    run.fakes.port.portStatus = {"/dev/ttyUSB0", true, "", 1, hint + "; " + rate, ""};
    EXPECT_TRUE(linkTestPass(ctx));
    EXPECT_EQ(row(23), hint + ";");
    EXPECT_EQ(row(24), rate);
    // More than two rows' worth: the third row's words are not shown.
    run.fakes.port.portStatus = {"/dev/ttyUSB0", true, "", 1, hint + "; " + hint + "; " + rate, ""};
    EXPECT_TRUE(linkTestPass(ctx));
    EXPECT_EQ(row(23), hint + ";");
    EXPECT_EQ(row(24), hint + ";");
    EXPECT_EQ(row(25).find("9600"), std::string::npos);
    run.fakes.port.portStatus = {
        "/dev/ttyUSB0", false, "/dev/ttyUSB0: the device hung up", 1, "", ""};
    EXPECT_TRUE(linkTestPass(ctx));
    EXPECT_EQ(row(23), "Serial port: /dev/ttyUSB0: the device hung up");
    EXPECT_EQ(row(24), "");
    // A port that does not open: what to do about it, on row 24.
    const std::string advice =
        "Not in the dialout group? sudo usermod -aG dialout $USER, then log in again";
    run.fakes.port.portStatus = {"/dev/ttyUSB0", false, "/dev/ttyUSB0: Permission denied", 0, "",
                                 advice};
    EXPECT_TRUE(linkTestPass(ctx));
    EXPECT_EQ(row(23), "Serial port: /dev/ttyUSB0: Permission denied");
    EXPECT_EQ(row(24), advice);
    run.fakes.port.portStatus = {"/dev/ttyUSB0", true, "", 2, "", ""};
    EXPECT_TRUE(linkTestPass(ctx));
    EXPECT_EQ(row(23), "");
    EXPECT_EQ(ctx.screen.cursorRow(), 7);
}

// Each press of 1 is numbered on row 25; the bytes of the exchange before stay.
TEST_F(LinkTestScreen, EachPressOfOneIsANumberedExchange) {
    run.fakes.keyboard.press('1');
    EXPECT_TRUE(linkTestPass(ctx));
    EXPECT_EQ(ctx.screen.rowText(25).substr(0, 15), "Exchange     1 ");
    const std::string bytes = ctx.screen.rowText(14);
    ecm.queueReply(std::vector<std::uint8_t>{});  // the ECM falls silent
    run.fakes.keyboard.press('1');
    EXPECT_TRUE(linkTestPass(ctx));
    EXPECT_EQ(ctx.screen.rowText(25).substr(0, 15), "Exchange     2 ");
    EXPECT_EQ(ctx.screen.rowText(14), bytes);
}

TEST_F(LinkTestScreen, KeyOnePollsOnceWithoutTouchingTheRunningFigures) {
    run.fakes.keyboard.press('1');
    EXPECT_TRUE(linkTestPass(ctx));
    EXPECT_EQ(ecm.requestsSeen(), 1);
    EXPECT_EQ(ctx.link.linkError, LinkError::Good);
    EXPECT_EQ(ctx.screen.rowText(8).substr(0, 12), " 1  1  1  1 ");
    EXPECT_EQ(ctx.state.pollCount, 0);
    EXPECT_EQ(ctx.state.goodPacketCount, 0);
    EXPECT_EQ(ctx.channels[1].value, 0);
    EXPECT_TRUE(ctx.state.commandKey.empty());
}

TEST_F(LinkTestScreen, TwoOnesDuringOnePollGiveOneMorePoll) {
    run.fakes.keyboard.press('1');
    run.fakes.keyboard.press('1', 3);  // read while the first poll waits for bytes
    run.fakes.keyboard.press('1', 4);
    EXPECT_TRUE(linkTestPass(ctx));
    EXPECT_TRUE(linkTestPass(ctx));
    EXPECT_TRUE(linkTestPass(ctx));
    EXPECT_EQ(ecm.requestsSeen(), 2);
}

TEST_F(LinkTestScreen, KeyTwoClearsTheScreenAndStartsRunning) {
    run.fakes.keyboard.press('L');
    run.fakes.keyboard.press('2', 1);
    EXPECT_TRUE(linkTestPass(ctx));
    EXPECT_FALSE(linkTestPass(ctx));
    EXPECT_EQ(ctx.state.phase, Phase::Running);
    EXPECT_TRUE(ctx.state.commandKey.empty());
    EXPECT_EQ(ctx.state.loggingOn, 0);  // L does nothing here
    EXPECT_EQ(ctx.state.page, 1);
    for (int r = 1; r <= 25; ++r) EXPECT_EQ(ctx.screen.rowText(r), std::string(80, ' '));
    EXPECT_EQ(ecm.requestsSeen(), 0);
}

// Between passes the screen sleeps until input comes, rather than pausing
// for an empty check again and again; the exchange's own waits stay checks.
TEST_F(LinkTestScreen, BetweenPassesTheScreenWaitsForInput) {
    run.fakes.keyboard.press('1', 3);
    run.fakes.keyboard.press('2', 6);
    // Before each wait the screen is brought up to date: a wait on an older
    // frame would hide what the pass before it wrote.
    int staleFrames = 0;
    run.fakes.pacer.onInputWait = [&] {
        if (run.fakes.display.lastVersion != ctx.screen.version()) ++staleFrames;
    };
    runLinkTest(ctx);
    EXPECT_EQ(staleFrames, 0);
    EXPECT_EQ(ecm.requestsSeen(), 1);
    // Three passes find no key; the fourth polls and takes the 2 during it, so
    // the fifth follows at once and leaves: a wait after each of the first three.
    EXPECT_EQ(run.fakes.pacer.inputWaits, 3);
    EXPECT_EQ(run.fakes.pacer.waits, 0);  // the reply was there at every check
    EXPECT_EQ(ctx.state.phase, Phase::Running);
}

TEST_F(LinkTestScreen, KeyTwoDuringAPollLeavesAfterThatPoll) {
    run.fakes.keyboard.press('1');
    run.fakes.keyboard.press('2', 5);
    EXPECT_TRUE(linkTestPass(ctx));  // polls; the 2 is read meanwhile
    EXPECT_EQ(ctx.state.commandKey, "2");
    EXPECT_FALSE(linkTestPass(ctx));
}

TEST_F(LinkTestScreen, QuitWhileAPollWaitsEndsTheProgram) {
    fake::FakeRun silent;
    silent.fakes.keyboard.press('1');
    silent.fakes.keyboard.press('q', 20);
    EXPECT_TRUE(fake::endedAsTheProgramEnds(silent.ctx, [&] { linkTestPass(silent.ctx); }));
    EXPECT_EQ(silent.fakes.port.closeCalls, 1);
}

}  // namespace
}  // namespace ecm
