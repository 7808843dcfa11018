#include "app/startup.h"

#include <gtest/gtest.h>

#include "app/program_end.h"
#include "fakes/fake_platform.h"

namespace ecm {
namespace {

// A minimal valid definition file: 63 records and 16 flag-byte groups.
std::string definitionFile() {
    std::string text;
    for (int n = 1; n <= 63; ++n) text += std::to_string(n) + ",Head" + std::to_string(n) + ",Label " + std::to_string(n) + "\n";
    for (int i = 1; i <= 16; ++i) text += std::to_string(i) + ",a,b,c,d,e,f,g,h\n";
    return text;
}

struct StartUp : ::testing::Test {
    fake::FakeRun run;
    Context& ctx = run.ctx;
    StartUp() {
        run.fakes.clock.step = 0.01;  // the calibration sees the clock move 10 ms a reading
        run.fakes.files.files["ecmdata.csv"] = definitionFile();
    }
};

TEST_F(StartUp, CalibratesPromptsCreatesTheLogReadsDefinitionsAndOpensThePortLast) {
    const double begin = run.fakes.clock.time;
    run.fakes.keyboard.type("  my log.csv ");
    run.fakes.keyboard.pressKey(Key{Key::Kind::Enter, 0});
    startUp(ctx);
    EXPECT_FLOAT_EQ(ctx.state.startTime, static_cast<float>(begin));
    EXPECT_FLOAT_EQ(ctx.state.rateWindowStart, static_cast<float>(begin + 0.01));
    EXPECT_NEAR(ctx.state.passesPerSecond, 100, 1);
    EXPECT_EQ(ctx.state.delayLoopCount, 0);
    EXPECT_EQ(ctx.state.logFileName, "my log.csv");  // blanks around the answer trimmed
    EXPECT_EQ(ctx.channels[5].displayLabel, "Label 5");
    EXPECT_EQ(ctx.channels[64].displayLabel.size(), 45u);
    const std::string log = run.fakes.files.files["my log.csv"];
    EXPECT_EQ(log.substr(0, 5), "Date:");
    EXPECT_NE(log.find("\r\nElapsed(s),Head1,"), std::string::npos);
    EXPECT_EQ(run.fakes.port.openCalls, 1);
    EXPECT_EQ(run.fakes.port.carrierMode, 0);
    EXPECT_EQ(ctx.state.phase, Phase::LinkTest);
    EXPECT_EQ(ctx.state.page, 1);
    EXPECT_EQ(ctx.state.logStateText, "OFF");
    for (int r = 1; r <= 25; ++r) EXPECT_EQ(ctx.screen.rowText(r), std::string(80, ' ')) << r;
}

TEST_F(StartUp, PromptEditingAndTheDefaultName) {
    run.fakes.keyboard.type("ab");
    run.fakes.keyboard.pressKey(Key{Key::Kind::Backspace, 0});
    run.fakes.keyboard.pressKey(Key{Key::Kind::Backspace, 0});
    run.fakes.keyboard.pressKey(Key{Key::Kind::Backspace, 0});  // nothing left to remove
    run.fakes.keyboard.pressKey(Key{Key::Kind::NoCharacter, 0});
    run.fakes.keyboard.pressKey(Key{Key::Kind::Enter, 0});
    ctx.screen.writeText("Data-Log Filename (C/R='ECMLOG.CSV'): ");
    EXPECT_EQ(readAnswerLine(ctx), "");
    EXPECT_EQ(ctx.screen.rowText(1), "Data-Log Filename (C/R='ECMLOG.CSV'): " + std::string(42, ' '));

    run.fakes.keyboard.pressKey(Key{Key::Kind::Enter, 0});
    startUp(ctx);
    EXPECT_EQ(ctx.state.logFileName, "ECMLOG.CSV");
}

TEST_F(StartUp, APortThatCannotOpenIsNamedOnRow23) {
    run.fakes.port.openSucceeds = false;
    run.fakes.keyboard.pressKey(Key{Key::Kind::Enter, 0});
    startUp(ctx);
    EXPECT_EQ(ctx.screen.rowText(23).substr(0, 50),
              "Serial port: /dev/fake: No such file or directory ");
}

TEST_F(StartUp, ABadDefinitionFileEndsStartUpBeforeThePortWithTheLogLeftEmpty) {
    run.fakes.files.files["ecmdata.csv"] = "1,a,b\n";
    run.fakes.keyboard.pressKey(Key{Key::Kind::Enter, 0});
    EXPECT_THROW(startUp(ctx), FatalError);
    EXPECT_EQ(run.fakes.files.files["ECMLOG.CSV"], "");
    EXPECT_EQ(run.fakes.port.openCalls, 0);

    fake::FakeRun missing;
    missing.fakes.clock.step = 0.01;
    missing.fakes.keyboard.pressKey(Key{Key::Kind::Enter, 0});
    try {
        startUp(missing.ctx);
        FAIL();
    } catch (const FatalError& e) {
        EXPECT_NE(std::string(e.what()).find("ecmdata.csv: No such file or directory"), std::string::npos);
    }
}

TEST_F(StartUp, AStopSignalAtThePromptEndsTheProgram) {
    run.fakes.keyboard.pressKey(Key{Key::Kind::Stop, 2});
    EXPECT_THROW(startUp(ctx), ProgramEnd);
}

}  // namespace
}  // namespace ecm
