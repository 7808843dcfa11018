/*
 * Runs startUp against a fake clock, keyboard, file system and port, then checks the state,
 * screen, files and port calls it leaves behind. Each test queues its keys, or sets a cue that
 * supplies them, before the call, since the file-name prompt reads them while startUp runs. The
 * failure tests pin the order of the steps: definitions are read before an old log is touched, and
 * the port is opened after both. The tables of names build a new FakeRun per row, so no key, file
 * or screen text carries over.
 */
#include "app/startup.h"

#include <gtest/gtest.h>

#include "app/program_end.h"
#include "log_text.h"
#include "unit/app/fake_run.h"

namespace ecm {
namespace {

using fake::definitionFile;

struct StartUp : ::testing::Test {
    fake::FakeRun run;
    // Refers into run, so run must stay declared above it: members are initialised in declaration
    // order.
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
    // With 0.01 s for each clock reading, one pass per reading comes to 1 / 0.01 = 100 passes a
    // second.
    EXPECT_NEAR(ctx.state.passesPerSecond, 100, 1);
    EXPECT_EQ(ctx.state.delayLoopCount, 0);
    EXPECT_EQ(ctx.state.logFileName, "my log.csv");  // blanks around the answer trimmed
    EXPECT_EQ(ctx.channels[5].displayLabel, "Label 5");
    // Channel 64 is a derived row, whose label computeDerivedValues pads to 45 characters;
    // definition records name only channels 1 to 63.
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
    // The prompt takes 38 columns and 42 blanks fill the 80-column row, so both letters are erased
    // and the third Backspace has not eaten into the prompt.
    EXPECT_EQ(ctx.screen.rowText(1),
              "Data-Log Filename (C/R='ECMLOG.CSV'): " + std::string(42, ' '));

    run.fakes.keyboard.pressKey(Key{Key::Kind::Enter, 0});
    startUp(ctx);
    EXPECT_EQ(ctx.state.logFileName, "ECMLOG.CSV");
}

TEST_F(StartUp, APortThatCannotOpenIsNamedOnRow23) {
    run.fakes.port.openSucceeds = false;
    run.fakes.keyboard.pressKey(Key{Key::Kind::Enter, 0});
    // A port that fails to open does not throw: startUp returns normally and leaves the reason on
    // the screen.
    startUp(ctx);
    EXPECT_EQ(ctx.screen.rowText(23).substr(0, 50),
              "Serial port: /dev/fake: No such file or directory ");
}

TEST_F(StartUp, ABadDefinitionFileEndsStartUpBeforeThePortWithTheOldLogUntouched) {
    run.fakes.files.files["ecmdata.csv"] = "1,a,b\n";
    run.fakes.files.files["ECMLOG.CSV"] = "last drive\r\n";
    run.fakes.keyboard.pressKey(Key{Key::Kind::Enter, 0});
    EXPECT_THROW(startUp(ctx), FatalError);
    // The old text survives because the definitions are read first; creating the log before that
    // would have replaced it even though the run then fails.
    EXPECT_EQ(run.fakes.files.files["ECMLOG.CSV"], "last drive\r\n");
    EXPECT_EQ(ctx.log.file, nullptr);
    EXPECT_EQ(run.fakes.port.openCalls, 0);

    // Here no definition file exists at all. The try block is needed because the message is
    // checked, not just the exception type.
    fake::FakeRun missing;
    missing.fakes.clock.step = 0.01;
    missing.fakes.keyboard.pressKey(Key{Key::Kind::Enter, 0});
    try {
        startUp(missing.ctx);
        FAIL();
    } catch (const FatalError& e) {
        EXPECT_NE(std::string(e.what()).find("ecmdata.csv: No such file or directory"),
                  std::string::npos);
    }
}

// Names that must not become the log: each is refused with a notice on row 3
// and the prompt comes again; the next answer (Enter) is taken.
TEST_F(StartUp, ANameThatWouldHarmAFileIsRefusedAndAskedAgain) {
    struct Case {
        std::string answer;
        std::string notice;
    };
    // The link is refused because it leads to ecmdata.csv, though its own name differs. The lone
    // byte B0 is not valid UTF-8, so the notice spells it out as four plain characters.
    const Case cases[] = {
        {"ecmdata.csv", "Not used: ecmdata.csv is the definition file - type another name."},
        {"dump.txt", "Not used: dump.txt is the memory dump file - type another name."},
        {"defs-link.csv", "Not used: defs-link.csv is the definition file - type another name."},
        {"fifo", "Not used: fifo is a FIFO, not a regular file - type another name."},
        {"fifo\xB0", "Not used: fifo\\xb0 is a FIFO, not a regular file - type another name."},
        {"/nope/x.csv", "Not created: /nope/x.csv: Permission denied - type another name."},
    };
    for (const Case& c : cases) {
        fake::FakeRun one;
        one.fakes.clock.step = 0.01;
        one.fakes.files.files["ecmdata.csv"] = definitionFile();
        one.fakes.files.links["defs-link.csv"] = "ecmdata.csv";
        one.fakes.files.notRegular = {"fifo", "fifo\xB0"};
        one.fakes.files.refuseCreate = {"/nope/x.csv"};
        one.fakes.keyboard.type(c.answer);
        one.fakes.keyboard.pressKey(Key{Key::Kind::Enter, 0});
        bool askedAgain = false;
        // The cue is asked for a key once the typed answer is used up, which is when the refusal
        // is on the screen. It supplies a single Enter and after that reports no key.
        one.fakes.keyboard.cue = [&](Key& key) {
            if (askedAgain) return false;
            askedAgain = true;
            EXPECT_EQ(one.ctx.screen.rowText(1).substr(0, 38),
                      "Data-Log Filename (C/R='ECMLOG.CSV'): ");
            EXPECT_EQ(one.ctx.screen.rowText(3).substr(0, c.notice.size()), c.notice) << c.answer;
            key = Key{Key::Kind::Enter, 0};
            return true;
        };
        startUp(one.ctx);
        EXPECT_TRUE(askedAgain) << c.answer;
        EXPECT_EQ(one.ctx.state.logFileName, "ECMLOG.CSV") << c.answer;
        // Matters most for ecmdata.csv and the link to it, where creating the log would have
        // overwritten the definitions.
        EXPECT_EQ(one.fakes.files.files["ecmdata.csv"], definitionFile()) << c.answer;
    }
}

TEST_F(StartUp, ALogAnotherRunIsWritingEndsTheProgramWithoutTouchingIt) {
    run.fakes.files.files["ECMLOG.CSV"] = "running drive\r\n";
    run.fakes.files.lockedByOthers = {"ECMLOG.CSV"};
    run.fakes.keyboard.pressKey(Key{Key::Kind::Enter, 0});
    try {
        startUp(ctx);
        FAIL();
    } catch (const FatalError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "ECMLOG.CSV is in use: another ecmlink is writing it; nothing was changed");
    }
    // The lock has to be noticed before the log is emptied, or the other run's lines would be
    // lost.
    EXPECT_EQ(run.fakes.files.files["ECMLOG.CSV"], "running drive\r\n");
    EXPECT_EQ(run.fakes.port.openCalls, 0);
}

// Typed names are used as typed: UTF-8 letters kept (one cell each on the
// screen), no length cut, and Backspace takes a whole character.
TEST_F(StartUp, TypedNamesAreUsedAsTyped) {
    const std::string longName = std::string(246, 'n') + ".csv";
    struct Case {
        std::string typed;
        int backspaces;
        std::string name;
    };
    // The first name is split after B0 because a hex escape takes in every hex digit that follows,
    // and F is one. In the third row one Backspace removes both bytes of the degree sign and
    // leaves "x".
    const Case cases[] = {
        {"caf\xC3\xA9-\xC2\xB0"
         "F.csv",
         0,
         "caf\xC3\xA9-\xC2\xB0"
         "F.csv"},
        {longName, 0, longName},
        {"x\xC2\xB0", 1, "x"},
        // Latin-1, no UTF-8 text: the file system takes it, and so does ecmlink.
        {"caf\xE9.csv", 0, "caf\xE9.csv"},
    };
    for (const Case& c : cases) {
        fake::FakeRun one;
        one.fakes.clock.step = 0.01;
        one.fakes.files.files["ecmdata.csv"] = definitionFile();
        one.fakes.keyboard.type(c.typed);
        for (int i = 0; i < c.backspaces; ++i)
            one.fakes.keyboard.pressKey(Key{Key::Kind::Backspace, 0});
        bool looked = false;
        one.fakes.keyboard.cue = [&](Key& key) {
            // What the screen shows just before Enter: one cell per character.
            if (c.typed.starts_with("caf\xC3")) {
                // The prompt fills columns 1 to 38, so the answer starts at 39: c, a, f in 39 to
                // 41, the accented letter in 42, the hyphen in 43, the degree sign in 44. The name
                // has 11 characters in 13 bytes, so the cursor stands at 39 + 11 = 50; counting
                // bytes would give 52.
                EXPECT_EQ(one.ctx.screen.cell(1, 42).ch, U'\u00E9');
                EXPECT_EQ(one.ctx.screen.cell(1, 44).ch, U'\u00B0');
                EXPECT_EQ(one.ctx.screen.cell(1, 45).ch, U'F');
                EXPECT_EQ(one.ctx.screen.cursorColumn(), 50);
            }
            looked = true;
            key = Key{Key::Kind::Enter, 0};
            return true;
        };
        startUp(one.ctx);
        EXPECT_TRUE(looked);
        EXPECT_EQ(one.ctx.state.logFileName, c.name);
        EXPECT_TRUE(one.fakes.files.files.contains(c.name));
    }
}

TEST_F(StartUp, AStopSignalAtThePromptEndsTheProgram) {
    // Stop is not taken as part of the answer: it unwinds startUp with ProgramEnd, not the
    // FatalError of the failed runs above.
    run.fakes.keyboard.pressKey(Key{Key::Kind::Stop, 2});
    EXPECT_THROW(startUp(ctx), ProgramEnd);
}

}  // namespace
}  // namespace ecm
