/*
 * Feeds keys to the fake keyboard and checks what becomes of them. A key that isCommandKey accepts
 * ends up in state.commandKey, where a later one replaces it; a quit or stop key instead makes
 * readKeyCommand throw, and endedAsTheProgramEnds then closes everything and shows the exit
 * message.
 */
#include "app/key_command.h"

#include <gtest/gtest.h>

#include "app/program_end.h"
#include "fakes/succeeded.h"
#include "unit/app/fake_run.h"

namespace ecm {
namespace {

using Kind = Key::Kind;

TEST(KeyFilter, RemembersOnlyTheCommandKeys) {
    struct Case {
        Key key;
        bool remembered;
    };
    const Case cases[] = {
        // Digits 1-9 and the logging and dump letters are command keys.
        {{Kind::Char, '1'}, true},
        {{Kind::Char, '9'}, true},
        {{Kind::Char, 'L'}, true},
        {{Kind::Char, 'l'}, true},
        {{Kind::Char, 'D'}, true},
        {{Kind::Char, 'd'}, true},
        // 0, other letters and signs, and keys that give no character are dropped.
        {{Kind::Char, '0'}, false},
        {{Kind::Char, 'x'}, false},
        {{Kind::Char, '-'}, false},
        {{Kind::Char, ' '}, false},
        {{Kind::NoCharacter, 0}, false},
        {{Kind::Enter, 0}, false},
        {{Kind::Backspace, 0}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isCommandKey(c.key), c.remembered) << "key '" << c.key.ch << "'";
    }
}

TEST(ReadKeyCommand, KeepsTheLastRememberedKeyAndIgnoresTheRest) {
    fake::FakeRun run;
    run.fakes.keyboard.press('3');
    run.fakes.keyboard.press('L');
    run.fakes.keyboard.press('x');
    run.fakes.keyboard.pressKey(Key{Kind::NoCharacter, 0});
    // One key is read a call: L replaces 3, then x and the key without a character leave L in
    // place.
    for (int i = 0; i < 4; ++i) readKeyCommand(run.ctx);
    EXPECT_EQ(run.ctx.state.commandKey, "L");
    EXPECT_GE(run.fakes.display.presents, 4);  // the terminal catches up before each read
}

TEST(ReadKeyCommand, QuitAndStopCloseEverythingInOrder) {
    struct Case {
        Key key;
        int exitStatus;
    };
    // A Stop key carries the signal number, and the exit status is 128 plus that number, the
    // shell's convention: 128 + 15 = 143.
    for (const Case& c : {Case{{Kind::Char, 'Q'}, 0}, Case{{Kind::Char, 'q'}, 0},
                          Case{{Kind::Stop, 15}, 128 + 15}}) {
        fake::FakeRun run;
        run.ctx.log.file = fake::createdFile(run.fakes.files, "ECMLOG.CSV");
        run.ctx.dumpFile = fake::createdFile(run.fakes.files, "dump.txt");
        // Left on the screen so that the checks below prove the exit message sets the colour back
        // to 7 and clears what was there.
        run.ctx.screen.setColour(15);
        run.ctx.screen.writeText("old text");
        run.fakes.keyboard.pressKey(c.key);
        const auto end = fake::endedAsTheProgramEnds(run.ctx, [&] { readKeyCommand(run.ctx); });
        ASSERT_TRUE(end) << "no quit";
        EXPECT_TRUE(end->quit);
        EXPECT_EQ(end->exitStatus, c.exitStatus);
        EXPECT_TRUE(run.fakes.files.closed["ECMLOG.CSV"]);
        EXPECT_TRUE(run.fakes.files.closed["dump.txt"]);
        EXPECT_EQ(run.fakes.port.closeCalls, 1);
        EXPECT_EQ(run.ctx.screen.rowText(1), "Program Exit Selected..." + std::string(56, ' '));
        EXPECT_EQ(run.ctx.screen.cell(1, 1).colour, 7);
        EXPECT_EQ(run.ctx.screen.rowText(2), std::string(80, ' '));
        // Equal versions mean the exit message was presented on the display, not merely written to
        // the screen.
        EXPECT_EQ(run.fakes.display.lastVersion, run.ctx.screen.version());
    }
}

}  // namespace
}  // namespace ecm
