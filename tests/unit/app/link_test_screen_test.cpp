#include "app/link_test.h"

#include <gtest/gtest.h>

#include <numeric>

#include "app/program_end.h"
#include "fakes/fake_platform.h"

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
    EXPECT_THROW(linkTestPass(silent.ctx), ProgramEnd);
    EXPECT_EQ(silent.fakes.port.closeCalls, 1);
}

}  // namespace
}  // namespace ecm
