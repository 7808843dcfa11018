// The end-to-end rig checked against /bin/sh and small scripts: screen cells and
// colours in PC order, wrap, sizes, the alternate screen, typing, exit statuses,
// signals, reaping, the simulator launcher, the scratch folder and the steps
// from ecmlink's prompt to its pages.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "rig/ecm_sim.h"
#include "rig/ecmlink_session.h"
#include "rig/programs.h"
#include "rig/scratch_dir.h"
#include "rig/terminal.h"

namespace ecm::e2e {
namespace {

using std::chrono::milliseconds;

// Gives the child this process's environment and folder on a 25 by 80 screen. Whatever a test
// appends to argv afterwards becomes $0, $1 and so on of the script, so the first word appended is
// a mere name for $0.
TerminalOptions shell(const std::string& script) {
    return {{"/bin/sh", "-c", script}, {}, {}, 25, 80};
}

// Runs `printf '%s' payload` and waits for it to end, so the screen is final.
void printAndWait(Terminal& t) {
    // waitForExit also takes in the output left in the pty, which is what makes the screen final.
    // A failing ASSERT returns from this helper only; the calling test goes on with its own
    // checks.
    ASSERT_EQ(t.waitForExit(), 0) << t.dump();
}

std::string blanks(int n) {
    return std::string(static_cast<size_t>(n), ' ');
}

// --- Screen contents --------------------------------------------------------

TEST(RigScreen, RowTextIsTheWholeRowWithBlanks) {
    // The shell's printf turns \n into a line feed and the pty adds the carriage return, so the
    // second line starts at column 1 with its two blanks.
    Terminal t(shell("printf 'hello\\n  world'"));
    printAndWait(t);
    EXPECT_EQ(t.rowText(1), "hello" + blanks(75));
    EXPECT_EQ(t.rowText(2), "  world" + blanks(73));
    EXPECT_EQ(t.textAt(2, 3, 5), "world");
    EXPECT_EQ(t.rowText(3), blanks(80));
    EXPECT_TRUE(t.rowStartsWith(1, "hell"));
    EXPECT_FALSE(t.rowStartsWith(1, "ello"));
    const std::string screen = t.screenText();
    // 25 rows of 80 one-byte cells and the 24 line feeds between them make 2024.
    EXPECT_EQ(screen.size(), 25u * 80u + 24u);
    EXPECT_EQ(screen.substr(0, 81), "hello" + blanks(75) + "\n");
    const Cell empty = t.cell(10, 10);
    EXPECT_EQ(empty.ch, U' ');
    EXPECT_EQ(empty.fg, kDefaultColour);
    EXPECT_FALSE(empty.blink);
}

TEST(RigScreen, CellOutsideTheScreenThrows) {
    Terminal t(shell("true"));
    printAndWait(t);
    EXPECT_THROW(t.cell(0, 1), std::out_of_range);
    // One past the last row, and below one past the last column; 0 above is out as well because
    // counting starts at 1.
    EXPECT_THROW(t.cell(26, 1), std::out_of_range);
    EXPECT_THROW(t.cell(1, 81), std::out_of_range);
}

TEST(RigScreen, Utf8CharactersComeBackAsCodePoints) {
    // Octal 303 251 is C3 A9, the UTF-8 form of U+00E9. A POSIX printf has to know octal escapes
    // but not hexadecimal ones.
    Terminal t(shell("printf 'a\\303\\251b'"));  // a, e-acute, b
    printAndWait(t);
    EXPECT_EQ(t.cell(1, 2).ch, U'\u00e9');
    // The literal is split because b is a hexadecimal digit and would be read as part of the \xa9
    // escape.
    EXPECT_EQ(t.textAt(1, 1, 3),
              "a\xc3\xa9"
              "b");
}

// Text past the last column goes on at column 1 of the next row, for the
// standard size and a smaller one; `stty size` shows the size the child sees.
struct SizeCase {
    int rows;
    int cols;
};
class RigSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(RigSize, ChildSeesTheSizeAndTextWraps) {
    const auto [rows, cols] = GetParam();
    // Five more than a row holds, so row 2 is filled and row 3 starts with the other five and END,
    // 8 characters in all. With 40 columns that is 45 times x, and 32 blanks after END.
    const std::string xs(static_cast<size_t>(cols + 5), 'x');
    TerminalOptions o = shell("stty size; printf '%sEND' " + xs);
    o.rows = rows;
    o.cols = cols;
    Terminal t(o);
    printAndWait(t);
    const std::string size = std::to_string(rows) + " " + std::to_string(cols);
    EXPECT_EQ(t.rowText(1), size + blanks(cols - static_cast<int>(size.size()))) << t.dump();
    EXPECT_EQ(t.rowText(2), std::string(static_cast<size_t>(cols), 'x')) << t.dump();
    EXPECT_EQ(t.rowText(3), "xxxxxEND" + blanks(cols - 8)) << t.dump();
    EXPECT_THROW(t.cell(rows + 1, 1), std::out_of_range);
}

INSTANTIATE_TEST_SUITE_P(Sizes, RigSize,
                         ::testing::Values(SizeCase{25, 80}, SizeCase{10, 40}, SizeCase{30, 100}),
                         [](const auto& param_info) {
                             // gtest takes only letters, digits and underscores in these names, so
                             // the numbers are joined by an x, as in 25x80.
                             return std::to_string(param_info.param.rows) + "x" +
                                    std::to_string(param_info.param.cols);
                         });

// --- Colours ------------------------------------------------------------------

struct ColourCase {
    // The parameters of one SGR sequence, that is what goes between ESC [ and m.
    const char* sgr;
    int pc;  // expected colour number
    bool blink = false;
    bool bold = false;
};

TEST(RigColour, XtermIndexesComeBackInPcOrder) {
    const std::vector<ColourCase> cases = {
        // ANSI 30-37: PC swaps red/blue and yellow(brown)/cyan
        {"30", 0},
        {"31", 4},
        {"32", 2},
        {"33", 6},
        {"34", 1},
        {"35", 5},
        {"36", 3},
        {"37", 7},
        // bright 90-97 are the same plus 8
        {"90", 8},
        {"91", 12},
        {"92", 10},
        {"93", 14},
        {"94", 9},
        {"95", 13},
        {"96", 11},
        {"97", 15},
        // the 256-colour form; indexes past 15 unchanged
        {"38;5;4", 1},
        {"38;5;12", 9},
        {"38;5;6", 3},
        {"38;5;13", 13},
        {"38;5;200", 200},
        // the terminal's own foreground
        {"0", kDefaultColour},
        {"39", kDefaultColour},
        {"31;39", kDefaultColour},
        // direct colour
        {"38;2;10;20;30", kRgbColour},
        // bold and blink are flags; bold does not brighten
        {"1;31", 4, false, true},
        {"5;35", 5, true, false},
        {"5;92", 10, true, false},
    };
    std::string payload;
    // One X per case, drawn in that case's attributes and followed by a reset, so that nothing
    // carries over to the next. Case i is then found at column i + 1, and the 28 cases fit in row
    // 1.
    for (const auto& c : cases) payload += std::string("\033[") + c.sgr + "mX\033[0m";
    // The payload is passed as $1, with sh as $0, so the shell does not parse its semicolons; %s
    // keeps printf from interpreting it.
    Terminal t({{"/bin/sh", "-c", "printf '%s' \"$1\"", "sh", payload}, {}, {}, 25, 80});
    printAndWait(t);
    for (size_t i = 0; i < cases.size(); ++i) {
        const Cell cell = t.cell(1, static_cast<int>(i) + 1);
        SCOPED_TRACE(std::string("SGR ") + cases[i].sgr);
        EXPECT_EQ(cell.ch, U'X');
        EXPECT_EQ(cell.fg, cases[i].pc);
        EXPECT_EQ(cell.blink, cases[i].blink);
        EXPECT_EQ(cell.bold, cases[i].bold);
    }
    // The cell after the last X was not written to, so it shows that no colour has spilled over.
    EXPECT_EQ(t.cell(1, static_cast<int>(cases.size()) + 1).fg, kDefaultColour);
}

TEST(RigColour, MappingFunctionCoversBothHalves) {
    // Written out in full as a check on the function's table of eight plus 8: index 3 gives 6 and
    // index 11 gives 14.
    const int ansiToPc[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(pcColourFromXterm(i), ansiToPc[i]) << "index " << i;
    // 16 and 255 are the two ends of the range that passes through unchanged.
    EXPECT_EQ(pcColourFromXterm(16), 16);
    EXPECT_EQ(pcColourFromXterm(255), 255);
}

// --- The alternate screen -----------------------------------------------------

TEST(RigAltScreen, EnteringAndLeavingShowsEachScreen) {
    // The script stops at read so that the alternate screen stays up until Enter is typed. Without
    // the pause both switches could arrive in one chunk, and waitForRow would not get to see the
    // screen in between.
    Terminal t(
        shell("printf 'main\\n\\033[?1049h\\033[Halt\\n'; read x; printf '\\033[?1049lback\\n'"));
    // Still false whatever the child has written by now, since no output has been pumped yet.
    EXPECT_FALSE(t.altScreenUsed());
    ASSERT_TRUE(t.waitForRow(1, "alt")) << t.dump();
    EXPECT_TRUE(t.altScreenActive());
    EXPECT_TRUE(t.altScreenUsed());
    EXPECT_EQ(t.screenText().find("main"), std::string::npos) << t.dump();
    // Enter sends a carriage return, which the pty's line discipline turns into the line feed that
    // ends read.
    t.type("\r");
    ASSERT_EQ(t.waitForExit(), 0) << t.dump();
    EXPECT_FALSE(t.altScreenActive());
    EXPECT_TRUE(t.altScreenUsed());
    EXPECT_TRUE(t.rowStartsWith(1, "main")) << t.dump();
    // Mode 1049 saves the cursor on entry and restores it on leaving, so the new text goes to row
    // 2, below main.
    EXPECT_TRUE(t.rowStartsWith(2, "back")) << t.dump();
    EXPECT_EQ(t.screenText().find("alt"), std::string::npos) << t.dump();
}

TEST(RigAltScreen, TputUsesItUnderXterm256color) {
    // Needs tput and a terminfo entry for xterm-256color on the machine that runs the test. The
    // inside line goes to the alternate screen and is gone from view after rmcup.
    Terminal t(shell("echo \"$TERM\"; tput smcup; echo inside; tput rmcup"));
    ASSERT_EQ(t.waitForExit(), 0) << t.dump();
    EXPECT_TRUE(t.altScreenUsed());
    EXPECT_FALSE(t.altScreenActive());
    EXPECT_TRUE(t.rowStartsWith(1, "xterm-256color")) << t.dump();
    EXPECT_NE(t.rawOutput().find("\033[?1049h"), std::string::npos);
}

// --- Input, environment, working folder ---------------------------------------

TEST(RigInput, TypedKeysReachTheProgram) {
    Terminal t(shell("read line; echo \"got:$line\""));
    // The shell may not have reached read yet; the pty holds the line until it does.
    t.type("abc\r");
    // The pty echoes the typed abc too, so the wait looks for the prefix that only the script
    // prints.
    ASSERT_TRUE(t.waitForText("got:abc")) << t.dump();
    EXPECT_EQ(t.waitForExit(), 0);
}

TEST(RigInput, SentKeysGoAtOnceAndNoOutputIsTakenIn) {
    Terminal t(shell("echo first; read line; echo \"got:$line\""));
    t.send("abc\r");
    // Empty even if the child has already printed its first line, because send() writes to the pty
    // without reading from it.
    EXPECT_EQ(t.rawOutput(), "");
    ASSERT_TRUE(t.waitForText("got:abc")) << t.dump();
    EXPECT_NE(t.screenText().find("first"), std::string::npos) << t.dump();
    EXPECT_EQ(t.waitForExit(), 0);
}

// The script turns off echo, so that the reply is not drawn as well, and canonical mode, so that
// head gets it without a line end. The reply is six bytes long, ESC included; ${r#?} drops the ESC
// before the rest is printed. Column 3 is where the cursor stands after the two characters ab.
TEST(RigInput, TerminalRepliesGoBackToTheProgram) {
    // A cursor position report: the emulator answers ESC [ 1 ; 3 R.
    Terminal t(shell(
        "stty -icanon -echo; printf 'ab\\033[6n'; r=$(head -c 6); printf '\\n<%s>\\n' \"${r#?}\""));
    ASSERT_TRUE(t.waitForRow(2, "<[1;3R>")) << t.dump();
    EXPECT_EQ(t.waitForExit(), 0);
}

TEST(RigInput, EnvironmentAndWorkingFolderAreThoseGiven) {
    // The empty path names no definition file, so nothing is copied in.
    ScratchDir dir(std::filesystem::path{});
    // Set here so that there is something to leave out: the third pair of brackets must come back
    // empty.
    ASSERT_EQ(setenv("COLUMNS", "132", 1), 0);
    TerminalOptions o = shell("echo \"[$TERM][$FOO][$COLUMNS]\"; pwd");
    o.env = {{"FOO", "bar baz"}};
    o.workDir = dir.path().string();
    Terminal t(o);
    const auto status = t.waitForExit();
    // Done before the assertions, as a failing ASSERT returns at once and would leave the variable
    // set for later tests.
    unsetenv("COLUMNS");
    ASSERT_EQ(status, 0) << t.dump();
    EXPECT_TRUE(t.rowStartsWith(1, "[xterm-256color][bar baz][]")) << t.dump();
    // The blank at the end shows that the printed path stops there and is not merely the start of
    // a longer one.
    EXPECT_TRUE(t.rowStartsWith(2, dir.path().string() + " ")) << t.dump();
}

// --- Waiting ------------------------------------------------------------------

TEST(RigWait, ConditionsThatNeverHoldTimeOut) {
    // The child stays alive and silent after its one line, so only the deadline can end the waits
    // below.
    Terminal t(shell("echo hi; exec sleep 100"));
    ASSERT_TRUE(t.waitForRow(1, "hi")) << t.dump();
    // The row does contain an i, but not at column 1, where waitForRow looks.
    EXPECT_FALSE(t.waitForRow(1, "i", milliseconds(200)));
    EXPECT_FALSE(t.waitForText("never", milliseconds(200)));
    EXPECT_FALSE(t.waitFor([] { return false; }, milliseconds(100)));
    EXPECT_TRUE(t.running());
}

TEST(RigWait, ConditionIsCheckedAsOutputArrives) {
    // Each step shows for a moment only; a condition sees the states in turn.
    Terminal t(
        shell("stty -echo; printf ready; read a; printf '\\rstep1'; read b; printf '\\rstep2'"));
    // Once ready shows, echo is off. Otherwise the Enter typed next could be echoed as a new line
    // and step1 would land on row 2.
    ASSERT_TRUE(t.waitForRow(1, "ready")) << t.dump();
    t.type("\r");
    ASSERT_TRUE(t.waitForRow(1, "step1")) << t.dump();
    t.type("\r");
    ASSERT_TRUE(t.waitForRow(1, "step2")) << t.dump();
    // The carriage return put step2 over step1, which has the same length, so nothing of the
    // earlier text remains.
    EXPECT_EQ(t.screenText().find("step1"), std::string::npos);
}

// --- Ending -------------------------------------------------------------------

struct ExitCase {
    const char* name;
    const char* script;
    // The exit code, or 128 plus the signal number: 143 for SIGTERM and 137 for SIGKILL.
    int status;
};
class RigExit : public ::testing::TestWithParam<ExitCase> {};

TEST_P(RigExit, StatusIsTheShellStyleCode) {
    Terminal t(shell(GetParam().script));
    EXPECT_EQ(t.waitForExit(), GetParam().status) << t.dump();
    // The status stays readable after the child has been reaped, while kill() has to refuse
    // because the pid is no longer the child's.
    EXPECT_EQ(t.exitStatus(), GetParam().status);
    EXPECT_FALSE(t.running());
    EXPECT_FALSE(t.kill(SIGTERM));
}

// In the two signal cases the shell signals itself through $$, so it ends without an exit code of
// its own.
INSTANTIATE_TEST_SUITE_P(Statuses, RigExit,
                         ::testing::Values(ExitCase{"Zero", "exit 0", 0},
                                           ExitCase{"Three", "echo x; exit 3", 3},
                                           ExitCase{"Sigterm", "kill -TERM $$", 128 + SIGTERM},
                                           ExitCase{"Sigkill", "kill -KILL $$", 128 + SIGKILL}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(RigExit, OutputWrittenJustBeforeTheEndIsKept) {
    // There is no pause before exit, so the text may still be in the pty when the child is reaped.
    // It shows only because waitForExit goes on reading after that.
    Terminal t(shell("printf 'last words'; exit 5"));
    ASSERT_EQ(t.waitForExit(), 5);
    EXPECT_TRUE(t.rowStartsWith(1, "last words")) << t.dump();
}

TEST(RigExit, ProgramsThatCannotStartSaySo) {
    // The fork succeeds, so the constructor does not throw. The failure comes later, as status 127
    // and as a message the child writes to its terminal.
    Terminal missing({{"/nonexistent/program"}, {}, {}, 25, 80});
    EXPECT_EQ(missing.waitForExit(), 127);
    EXPECT_TRUE(missing.rowStartsWith(1, "exec /nonexistent/program:")) << missing.dump();

    TerminalOptions o = shell("true");
    // The child changes folder before exec, so it leaves with 126 and the command is not run.
    o.workDir = "/nonexistent/folder";
    Terminal nowhere(o);
    EXPECT_EQ(nowhere.waitForExit(), 126);
    EXPECT_TRUE(nowhere.rowStartsWith(1, "chdir /nonexistent/folder:")) << nowhere.dump();
}

TEST(RigExit, KillSignalsItsOwnChild) {
    // exec puts sleep in the shell's place, so the pid the Terminal holds is the one that has to
    // receive the signal.
    Terminal t(shell("echo ready; exec sleep 100"));
    ASSERT_TRUE(t.waitForRow(1, "ready")) << t.dump();
    // A wait that times out leaves the child as it is, so it can be signalled and waited for
    // again.
    EXPECT_FALSE(t.waitForExit(milliseconds(100)).has_value());
    ASSERT_TRUE(t.kill(SIGTERM));
    EXPECT_EQ(t.waitForExit(), 128 + SIGTERM);
}

TEST(RigExit, DestructorKillsAndReaps) {
    // Lives outside the block because the Terminal has been destroyed when the pid is checked.
    pid_t pid = -1;
    {
        Terminal t(shell("echo up; exec sleep 100"));
        ASSERT_TRUE(t.waitForRow(1, "up")) << t.dump();
        pid = t.pid();
    }
    int status = 0;
    errno = 0;
    // WNOHANG keeps this from blocking on a child that is still alive; the call would then return
    // 0 rather than -1.
    EXPECT_EQ(waitpid(pid, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);  // no longer a child: it was reaped
}

// --- The simulated ECM launcher -----------------------------------------------

std::filesystem::path writeScript(const ScratchDir& dir, const std::string& name,
                                  const std::string& body) {
    const auto path = dir.file(name);
    // The stream is a temporary, closed at the end of this statement. That has to happen before
    // the script is started, as Linux refuses to execute a file that is open for writing.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    chmod(path.c_str(), 0755);
    return path;
}

// A stand-in that prints its first line, then its options when told to stop.
std::string fakeSim(const std::string& firstLine) {
    // The sleep runs in the background because a shell acts on a trap only after a foreground
    // command has ended, whereas wait is interrupted at once. The trap kills the sleep so that it
    // is not left behind. firstLine ends up between single quotes, so it must not contain one.
    return "printf '%b\\n' '" + firstLine +
           "'\n"
           "trap 'kill $child; echo \"stopped; options: $*\"; exit 0' TERM\n"
           "sleep 100 & child=$!\n"
           "wait $child\n";
}

struct PathCase {
    std::string firstLine;
    std::string path;
};

TEST(RigSim, PtyPathIsReadFromTheFirstLineThatIsNoNotice) {
    ScratchDir dir(std::filesystem::path{});
    const std::string link = dir.file("ptyA").string();
    // Makes the file exist, empty. The third case expects it to be passed over inside a notice,
    // the fourth to be taken without the full stop that ends the sentence.
    std::ofstream(link) << "";
    const std::vector<PathCase> cases = {
        // the path alone; the first existing device path of a sentence
        {"/dev/ptmx", "/dev/ptmx"},
        {"serving /nonexistent/x /dev/null, (fast)", "/dev/null"},
        // a notice of the simulator's own ahead of the path is passed over
        {"ecmsim: replaying 5 rows of " + link + "\n/dev/ptmx", "/dev/ptmx"},
        // any existing file (a link to the pty) when no device path is named
        {"listening on " + link + ".", link},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.firstLine);
        // Each round writes the script anew under the same name; the simulator of the round before
        // has been stopped and destroyed by then.
        EcmSim sim({"--fast", "--stats"}, writeScript(dir, "sim", fakeSim(c.firstLine)));
        EXPECT_EQ(sim.ptyPath(), c.path);
        EXPECT_TRUE(sim.running());
        // The 0 is the exit status of the script's own trap, so it also shows that SIGTERM was
        // enough.
        EXPECT_EQ(sim.stop(), 0);
        EXPECT_FALSE(sim.running());
        // The trap prints its arguments last, so this checks both that the options were passed on
        // and that output() has the text written during stop().
        EXPECT_NE(sim.output().find("stopped; options: --fast --stats"), std::string::npos)
            << sim.output();
    }
}

struct BadSimCase {
    const char* body;
    const char* message;  // part of the error
};

TEST(RigSim, StartFailuresThrowWithWhatItPrinted) {
    // One program ends at once, one goes on running without having named a path and so has to be
    // killed, and one names a path that does not exist before ending with 0.
    const std::vector<BadSimCase> cases = {
        {"echo 'cannot open pty' >&2; exit 2", "(it ended with status 2)"},
        {"echo 'no path here'; exec sleep 100",
         "names no pseudo-terminal that exists (it was killed)"},
        {"echo /nonexistent/pty; exit 0",
         "names no pseudo-terminal that exists (it ended with status 0)"},
    };
    ScratchDir dir(std::filesystem::path{});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        try {
            EcmSim sim({}, writeScript(dir, "sim", c.body));
            // Reached only if the constructor returns. ADD_FAILURE does not leave the function, so
            // the other cases still run.
            ADD_FAILURE() << "started";
        } catch (const std::runtime_error& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(c.message), std::string::npos) << what;
        }
    }
    try {
        // A program that cannot be executed shows up as an early end with 127.
        EcmSim sim({}, "/nonexistent/ecmsim");
        ADD_FAILURE() << "started";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("(it ended with status 127)"), std::string::npos)
            << e.what();
    }
}

TEST(RigSim, NamesNoPathInTimeThrows) {
    ScratchDir dir(std::filesystem::path{});
    // The script prints nothing and does not end, so only the time limit can stop the start; with
    // the default it would take 15 seconds.
    EXPECT_THROW(EcmSim({}, writeScript(dir, "sim", "exec sleep 100"), milliseconds(200)),
                 std::runtime_error);
}

TEST(RigSim, OneThatIgnoresSigtermIsKilled) {
    ScratchDir dir(std::filesystem::path{});
    // An ignored signal stays ignored across exec, so sleep does not react to SIGTERM either. The
    // trap comes before the echo, so it is in place by the time the path can be read.
    EcmSim sim({}, writeScript(dir, "sim", "trap '' TERM; echo /dev/null; exec sleep 100"));
    EXPECT_FALSE(sim.stop(milliseconds(200)).has_value());
    EXPECT_FALSE(sim.running());
}

// --- Scratch folder and helpers -----------------------------------------------

TEST(RigScratch, CopiesTheDefinitionFileAndIsRemovedAfterwards) {
    // A second scratch folder holds the source. The file in it has another name, which shows that
    // the copy is called ecmdata.csv whatever the source is called.
    ScratchDir source(std::filesystem::path{});
    std::ofstream(source.file("defs.csv")) << "one,two\r\nthree\r\n";
    std::filesystem::path kept;
    {
        ScratchDir dir(source.file("defs.csv"));
        kept = dir.path();
        EXPECT_TRUE(dir.path().string().starts_with("/tmp/ecm-e2e-"));
        EXPECT_TRUE(std::filesystem::is_directory(kept));
        EXPECT_TRUE(dir.hasDefinitionFile());
        EXPECT_EQ(dir.read("ecmdata.csv"), "one,two\r\nthree\r\n");
        // A file added later, to check that the removal takes more than what the folder started
        // with.
        std::ofstream(dir.file("more.txt")) << "x";
        EXPECT_TRUE(dir.exists("more.txt"));
    }
    EXPECT_FALSE(std::filesystem::exists(kept));
}

TEST(RigScratch, MissingDefinitionSourceLeavesItEmpty) {
    ScratchDir dir("/nonexistent/ecmdata.csv");
    EXPECT_FALSE(dir.hasDefinitionFile());
    EXPECT_FALSE(dir.exists("ecmdata.csv"));
    EXPECT_EQ(dir.read("ecmdata.csv"), "");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(RigScratch, DefaultSourceIsTheSourceTreeDataFolder) {
    ScratchDir dir;
    EXPECT_EQ(dir.definitionSource(), sourceDir() / "data" / "ecmdata.csv");
    // Compares with the source tree instead of demanding a copy, so the test also holds where that
    // file does not exist.
    EXPECT_EQ(dir.hasDefinitionFile(), std::filesystem::exists(dir.definitionSource()));
}

struct LinesCase {
    const char* text;
    std::vector<std::string> lines;
};

// CR LF closes a line and does not open another: on its own it gives one empty line, while an
// empty text gives none.
TEST(RigScratch, CrlfLines) {
    const std::vector<LinesCase> cases = {
        {"", {}},
        {"\r\n", {""}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\r\nb", {"a", "b"}},  // last line without its end
        {"a\nb\r\n", {"a\nb"}},  // a bare LF ends nothing
        {"a\r\n\r\nb\r\n", {"a", "", "b"}},
    };
    for (const auto& c : cases) EXPECT_EQ(crlfLines(c.text), c.lines) << "text: " << c.text;
}

// In a cross build the programs of the build run through its emulator; a
// test's own script or a system program never does.
TEST(RigPrograms, OnlyProgramsOfTheBuildGoThroughTheEmulator) {
    const std::vector<std::string> emulator = emulatorCommand();
    for (const std::string& word : emulator) EXPECT_FALSE(word.empty());
    // In a native build the emulator command is empty, and what is expected shrinks to the program
    // and its arguments.
    std::vector<std::string> sim = emulator;
    sim.insert(sim.end(), {ecmsimPath().string(), "--fast", "--stats"});
    EXPECT_EQ(commandFor(ecmsimPath(), {"--fast", "--stats"}), sim);

    const std::vector<std::string> script{"/tmp/ecm-e2e-x/sim", "--fast"};
    EXPECT_EQ(commandFor("/tmp/ecm-e2e-x/sim", {"--fast"}), script);
    EXPECT_EQ(commandFor("/bin/sh"), std::vector<std::string>{"/bin/sh"});
    // Below buildDir() but not directly in it, so it is started as it is even in a cross build.
    EXPECT_EQ(commandFor(buildDir() / "tests" / "helper"),
              std::vector<std::string>{(buildDir() / "tests" / "helper").string()});
}

TEST(RigPrograms, EcmlinkOptionsPointAtThePortAndTheFolder) {
    ScratchDir dir(std::filesystem::path{});
    const TerminalOptions o = ecmlinkOptions(dir, "/dev/pts/42");
    std::vector<std::string> command = emulatorCommand();  // empty in a native build
    command.push_back((buildDir() / "ecmlink").string());
    EXPECT_EQ(o.argv, command);
    EXPECT_EQ(o.workDir, dir.path().string());
    EXPECT_EQ(o.rows, 25);
    EXPECT_EQ(o.cols, 80);
    bool port = false, asan = false;
    // Looks the variables up by name, so their order does not matter. ends_with leaves room for
    // options of the caller's in front.
    for (const auto& [name, value] : o.env) {
        if (name == "ECM_PORT") port = value == "/dev/pts/42";
        if (name == "ASAN_OPTIONS") asan = value.ends_with("detect_leaks=0");
    }
    EXPECT_TRUE(port);
    EXPECT_TRUE(asan);
    EXPECT_THROW(ecmlinkOptions(dir, ""), std::invalid_argument);
    EXPECT_THROW(ecmlinkOptions(dir, "/dev/ttyS0"), std::invalid_argument);
}

// --- The way from ecmlink's prompt to its pages -------------------------------

// A shell that writes each argument on its own row from row 1, as a screen
// is drawn, in a `cols`-column terminal.
TerminalOptions drawRows(const std::vector<std::string>& rows, int cols = 80) {
    // ESC [ row ; 1 H puts each argument at the start of its row without line feeds, so a row that
    // fills every column cannot shift the next one.
    TerminalOptions options =
        shell(R"(i=1; for row in "$@"; do printf '\033[%d;1H%s' $i "$row"; i=$((i + 1)); done)");
    // Taken as $0, so that "$@" starts with the first row.
    options.argv.push_back("sh");
    options.argv.insert(options.argv.end(), rows.begin(), rows.end());
    options.cols = cols;
    return options;
}

std::vector<std::string> fittedTo(std::vector<std::string> rows, int cols) {
    // Without min, resize would pad the shorter rows with NUL characters.
    for (std::string& row : rows) row.resize(std::min(row.size(), static_cast<size_t>(cols)));
    return rows;
}

TEST(RigEcmlinkScreens, TheLinkTestScreenIsItsFiveRowsAsFarAsTheyFit) {
    std::vector<std::string> extra = kLinkTestInstructions;
    // Row 3 still begins with the right text, so this case fails the check only if the rest of the
    // row has to be blank.
    extra[2] += " and more";
    // An empty first row moves the instructions to rows 2 to 6.
    std::vector<std::string> shifted = {""};
    shifted.insert(shifted.end(), kLinkTestInstructions.begin(), kLinkTestInstructions.end());
    const std::vector<std::string> four(kLinkTestInstructions.begin(),
                                        kLinkTestInstructions.end() - 1);
    // `shown` is the answer expected of linkTestShown. At 70 columns row 2, which is 71 characters
    // long, loses its full stop, and the screen must still be recognised.
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        int cols;
        bool shown;
    } cases[] = {
        {"all five", kLinkTestInstructions, 80, true},
        {"cut at 70 columns", fittedTo(kLinkTestInstructions, 70), 70, true},
        {"more after row 3", extra, 80, false},
        {"row 5 missing", four, 80, false},
        {"one row down", shifted, 80, false},
    };
    for (const Case& c : cases) {
        Terminal t(drawRows(c.rows, c.cols));
        printAndWait(t);
        EXPECT_EQ(linkTestShown(t), c.shown) << c.name << "\n" << t.dump();
        EXPECT_FALSE(promptShown(t)) << c.name;
    }
}

TEST(RigEcmlinkScreens, APageIsKnownByItsHeaderAsFarAsItFits) {
    // At 70 columns the header loses its last ten characters, and page 3 must still be told from
    // page 1 by what is left.
    for (const int cols : {80, 70}) {
        Terminal t(drawRows(fittedTo({pageHeader(3)}, cols), cols));
        printAndWait(t);
        EXPECT_TRUE(pageShown(t, 3)) << t.dump();
        EXPECT_FALSE(pageShown(t, 1)) << t.dump();
        EXPECT_FALSE(linkTestShown(t)) << t.dump();
    }
    EXPECT_EQ(pageHeader(1).size(), 80u);
}

// A stand-in for ecmlink: the prompt, the answer read and shown on row 7, the
// instructions, then page 1 on key 2.
TEST(RigEcmlinkScreens, TheStepsAnswerThePromptAndEnterThePages) {
    // $1 is the prompt, $2 to $6 are the instruction rows and $7 is the page header. Raw mode and
    // a dd of one byte let key 2 arrive without Enter, and the sleep at the end keeps the program
    // alive while the header is waited for.
    TerminalOptions options = shell(R"(printf '%s' "$1"; read answer
printf '\033[2J\033[7;1Hanswer:%s' "$answer"
i=1; for row in "$2" "$3" "$4" "$5" "$6"; do printf '\033[%d;1H%s' $i "$row"; i=$((i + 1)); done
stty raw -echo; key=$(dd bs=1 count=1 2>/dev/null)
[ "$key" = 2 ] && printf '\033[2J\033[1;1H%s' "$7"; sleep 5)");
    options.argv.insert(options.argv.end(), {"sh", kLogFilePrompt});
    options.argv.insert(options.argv.end(), kLinkTestInstructions.begin(),
                        kLinkTestInstructions.end());
    options.argv.push_back(pageHeader(1));
    Terminal t(options);
    ASSERT_TRUE(answerPrompt(t, "drive.csv")) << t.dump();
    // Row 7 lies below the five instruction rows, so they do not overwrite the answer. The blank
    // after the name shows that nothing else was typed.
    EXPECT_TRUE(t.rowStartsWith(7, "answer:drive.csv ")) << t.dump();
    ASSERT_TRUE(enterPages(t)) << t.dump();
}

TEST(RigEcmlinkScreens, AStepIsFalseWhenTheScreenNeverComes) {
    // The script ends after one line of input, so the prompt step succeeds and the link-test
    // screen is what fails to come.
    TerminalOptions options = shell(R"(printf '%s' "$1"; read answer)");
    options.argv.insert(options.argv.end(), {"sh", kLogFilePrompt});
    Terminal prompt(options);
    EXPECT_FALSE(answerPrompt(prompt)) << prompt.dump();  // the program ends instead
    // Here not even the prompt appears and the child goes on running, so the step ends by its 300
    // ms limit.
    Terminal silent(shell("sleep 30"));
    EXPECT_FALSE(answerPrompt(silent, "x", std::chrono::milliseconds(300))) << silent.dump();
}

}  // namespace
}  // namespace ecm::e2e
