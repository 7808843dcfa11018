// Mistakes and bad luck end to end: nothing a user made is destroyed by a run
// that could not start or by a second run, control keys and signals never
// freeze or kill the program unannounced, options print and touch nothing,
// and the end of a run says what it did.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "ecmlink_fixture.h"

namespace ecm::e2e {
namespace {

const std::string kPageOneHeader = pageHeader(1);
const std::string kOldLog = "Date:old Time:old\r\nthe last drive\r\n";
const std::vector<std::string> kFastSim = {"--scenario", "idle", "--fast"};

void write(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

// Data rows: the lines after the preamble and the heading that are not empty.
size_t rowsIn(const std::string& log) {
    const std::vector<std::string> lines = crlfLines(log);
    size_t rows = 0;
    for (size_t i = 2; i < lines.size(); ++i)
        if (!lines[i].empty()) ++rows;
    return rows;
}

// Stop signals sent to one process by its pid, in a tight loop from a thread,
// until that process has ended. It is looked at without being reaped (the pid
// of a process not yet reaped is not given to another), so no other process
// can get one; the owner of the process reaps it once the storm is over. The
// thread is running when the constructor returns and sends from the moment
// start() is called, with no wake-up to wait for.
class SignalStorm {
  public:
    explicit SignalStorm(pid_t pid) : pid_(pid), thread_([this] { blow(); }) {
        while (!ready_) std::this_thread::yield();
    }
    ~SignalStorm() {
        stop_ = true;
        go_ = true;
        thread_.join();
    }
    SignalStorm(const SignalStorm&) = delete;
    SignalStorm& operator=(const SignalStorm&) = delete;

    void start() { go_ = true; }
    bool over() const { return over_; }
    long sent() const { return sent_; }

  private:
    bool ended() const {
        siginfo_t info{};
        return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
               info.si_pid == pid_;
    }
    void blow() {
        ready_ = true;
        while (!go_) {
        }
        const int signals[] = {SIGUSR1, SIGALRM, SIGTERM};
        for (std::size_t i = 0; !stop_ && !ended(); ++i) {
            if (::kill(pid_, signals[i % std::size(signals)]) != 0) break;
            ++sent_;
        }
        over_ = true;
    }

    pid_t pid_;
    std::atomic<bool> ready_{false};
    std::atomic<bool> go_{false};
    std::atomic<bool> stop_{false};
    std::atomic<bool> over_{false};
    std::atomic<long> sent_{0};
    std::thread thread_;  // last member: starts once the others are ready
};

class RunSafety : public EcmlinkTest {
  protected:
    void startSim() { sim.emplace(kFastSim); }
    std::unique_ptr<Terminal> start(TerminalOptions options) {
        return std::make_unique<Terminal>(options);
    }
    TerminalOptions options() { return ecmlinkOptions(dir, sim ? sim->ptyPath() : "/dev/null"); }

    // Prompt answered, link-test screen left, logging on and rows arriving.
    void startLogging(Terminal& program, const std::string& answer = "") {
        ASSERT_NO_FATAL_FAILURE(answerPromptIn(program, answer));
        ASSERT_NO_FATAL_FAILURE(enterPagesIn(program));
        program.type("L");
        const std::string name = answer.empty() ? "ECMLOG.CSV" : answer;
        ASSERT_TRUE(program.waitFor([&] { return rowsIn(dir.read(name)) >= 3; })) << program.dump();
    }
};

// --- Nothing destroyed ------------------------------------------------------

TEST_F(RunSafety, ABadDefinitionFileLeavesTheOldLogUntouched) {
    write(dir.file("ECMLOG.CSV"), kOldLog);
    write(dir.file("ecmdata.csv"), "1,a,b\n");
    startApp(options());
    ASSERT_TRUE(app->waitForRow(1, kLogFilePrompt)) << app->dump();
    app->type("\r");
    EXPECT_EQ(app->waitForExit(), 1) << app->dump();
    EXPECT_NE(app->rawOutput().find("the file ends too soon"), std::string::npos) << app->dump();
    EXPECT_EQ(dir.read("ECMLOG.CSV"), kOldLog);
}

TEST_F(RunSafety, ASecondRunInTheSameFolderEndsWithoutTouchingTheLog) {
    startSim();
    auto first = start(options());
    ASSERT_NO_FATAL_FAILURE(startLogging(*first));
    auto second = start(ecmlinkOptions(dir, "/dev/null"));
    ASSERT_TRUE(second->waitForRow(1, kLogFilePrompt)) << second->dump();
    const size_t before = rowsIn(dir.read("ECMLOG.CSV"));
    second->type("\r");
    EXPECT_EQ(second->waitForExit(), 1) << second->dump();
    EXPECT_NE(
        second->rawOutput().find(
            "ecmlink: ECMLOG.CSV is in use: another ecmlink is writing it; nothing was changed"),
        std::string::npos)
        << second->dump();
    // The first run goes on logging into the same, whole file.
    ASSERT_TRUE(first->waitFor([&] { return rowsIn(dir.read("ECMLOG.CSV")) > before + 2; }))
        << first->dump();
    first->type("q");
    EXPECT_EQ(first->waitForExit(), 0) << first->dump();
    const std::string log = dir.read("ECMLOG.CSV");
    EXPECT_EQ(log.find('\0'), std::string::npos);
    EXPECT_TRUE(log.starts_with("Date:")) << log.substr(0, 80);
}

// The names of files the run uses are refused at the prompt and asked again;
// the dump file's also before a dump made it, since key D would end the run.
TEST_F(RunSafety, TheDefinitionFileAndTheDumpFileAreNoLogNames) {
    const std::string definitions = dir.read("ecmdata.csv");
    std::filesystem::create_symlink("ecmdata.csv", dir.file("link.csv"));
    struct Case {
        const char* name;
        bool dumpThere;  // dump.txt made before the name is typed
    };
    const Case cases[] = {
        {"ecmdata.csv", false}, {"link.csv", false}, {"dump.txt", false},
        {"./dump.txt", false},  {"dump.txt", true},
    };
    startApp(options());
    for (const Case& c : cases) {
        if (c.dumpThere) write(dir.file("dump.txt"), "0000,00,  0\r\n");
        ASSERT_TRUE(app->waitForRow(1, kLogFilePrompt)) << app->dump();
        app->type(std::string(c.name) + "\r");
        ASSERT_TRUE(app->waitFor([&] {
            return app->rowStartsWith(3, std::string("Not used: ") + c.name + " is the");
        })) << app->dump();
        EXPECT_EQ(dir.exists("dump.txt"), c.dumpThere) << c.name;
    }
    ASSERT_NO_FATAL_FAILURE(answerPromptIn(*app));
    app->type("q");
    EXPECT_EQ(app->waitForExit(), 0) << app->dump();
    EXPECT_EQ(dir.read("ecmdata.csv"), definitions);
    EXPECT_EQ(dir.read("dump.txt"), "0000,00,  0\r\n");
}

// A FIFO as the definition file used to hold the program, deaf to Q and to
// signals, until a writer came: now it is refused at once.
TEST_F(RunSafety, AFifoAsTheDefinitionFileIsRefusedAtOnce) {
    std::filesystem::remove(dir.file("ecmdata.csv"));
    ASSERT_EQ(mkfifo(dir.file("ecmdata.csv").c_str(), 0600), 0);
    write(dir.file("ECMLOG.CSV"), kOldLog);
    startApp(options());
    ASSERT_TRUE(app->waitForRow(1, kLogFilePrompt)) << app->dump();
    app->type("\r");
    EXPECT_EQ(app->waitForExit(), 1) << app->dump();
    EXPECT_NE(app->rawOutput().find("ecmdata.csv is a FIFO, not a regular file"), std::string::npos)
        << app->dump();
    EXPECT_EQ(dir.read("ECMLOG.CSV"), kOldLog);
}

// A write past the file-size limit (as a full disk would) fails and is
// reported; SIGXFSZ does not kill the program, and the log keeps whole lines.
TEST_F(RunSafety, AWriteThatFailsLeavesTheLogEndingInAWholeLine) {
    startSim();
    TerminalOptions limited = options();
    // ulimit -f counts 512-byte blocks: 16 KiB holds the heading and a few rows.
    limited.argv = {"/bin/sh", "-c", "ulimit -f 32 && exec \"$@\"", "sh"};
    for (const std::string& word : commandFor(ecmlinkPath())) limited.argv.push_back(word);
    startApp(limited);
    ASSERT_NO_FATAL_FAILURE(answerPromptIn(*app));
    app->type("2L");
    EXPECT_EQ(app->waitForExit(), 1) << app->dump();
    EXPECT_NE(app->rawOutput().find("File too large; the file ends with its last whole line"),
              std::string::npos)
        << app->dump();
    const std::string log = dir.read("ECMLOG.CSV");
    EXPECT_TRUE(log.ends_with("\r\n"));
    EXPECT_GT(rowsIn(log), 5u);
    EXPECT_LE(log.size(), 32u * 512u);
}

// Error reports escape the bytes of file and folder names, so a folder named
// with an escape sequence cannot recolour or retitle the terminal.
TEST_F(RunSafety, ControlBytesInNamesAreEscapedInReports) {
    const std::string folder = "\x1b]2;owned\x07\x1b[31m";
    std::filesystem::create_directory(dir.file(folder));  // without a definition file
    TerminalOptions inFolder = options();
    inFolder.workDir = dir.file(folder).string();
    startApp(inFolder);
    ASSERT_TRUE(app->waitForRow(1, kLogFilePrompt)) << app->dump();
    app->type("\r");
    EXPECT_EQ(app->waitForExit(), 1) << app->dump();
    const std::string raw = app->rawOutput();
    const std::string report = raw.substr(raw.rfind("ecmlink: "));
    EXPECT_EQ(report.find('\x1b'), std::string::npos) << report;
    EXPECT_NE(report.find("\\x1b]2;owned\\x07\\x1b[31m"), std::string::npos) << report;
}

// --- Options ------------------------------------------------------------------

TEST_F(RunSafety, HelpAndVersionPrintAndTouchNothing) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string text;
    };
    const Case cases[] = {
        {{"--help"}, 0, "Usage: ecmlink [-h | --help | --version]"},
        {{"-h"}, 0, "Usage: ecmlink [-h | --help | --version]"},
        {{"--version"}, 0, "ecmlink 1."},
        {{"--hlep"}, 2, "ecmlink: unknown argument \"--hlep\""},
        {{"--help", "extra"}, 2, "Usage: ecmlink"},
    };
    for (const Case& c : cases) {
        TerminalOptions o = options();
        o.argv.insert(o.argv.end(), c.args.begin(), c.args.end());
        startApp(o);
        EXPECT_EQ(app->waitForExit(), c.status) << c.args[0] << "\n" << app->dump();
        EXPECT_NE(app->rawOutput().find(c.text), std::string::npos) << app->rawOutput();
        EXPECT_FALSE(app->altScreenUsed()) << c.args[0];
        EXPECT_FALSE(dir.exists("ECMLOG.CSV")) << c.args[0];
    }
}

// The help and the manual say what a run does first and the exit status of
// every signal that ends it in order (RunSafetySignal ends a run with each).
TEST_F(RunSafety, HelpAndManualGiveTheCalibrationAndEveryStopSignalsStatus) {
    const auto flat = [](const std::string& text) {  // one line, one blank: the wrap may move
        std::string line;
        for (const char c : text) {
            const bool blank = c == ' ' || c == '\n' || c == '\r';
            if (!blank || (!line.empty() && line.back() != ' ')) line += blank ? ' ' : c;
        }
        return line;
    };
    TerminalOptions o = options();
    o.argv.emplace_back("--help");
    startApp(o);
    ASSERT_EQ(app->waitForExit(), 0) << app->dump();
    const std::string help = flat(app->rawOutput());
    std::ifstream page(sourceDir() / "docs" / "man" / "ecmlink.1");
    const std::string manual = flat({std::istreambuf_iterator<char>(page), {}});
    ASSERT_FALSE(manual.empty());
    EXPECT_NE(help.find("it calibrates its timing for two seconds, then asks for the log file"),
              std::string::npos)
        << help;
    EXPECT_NE(manual.find("After a two-second calibration"), std::string::npos);
    for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGTERM}) {
        const std::string status = std::to_string(128 + signal);
        const std::string name = std::string("SIG") + sigabbrev_np(signal);
        EXPECT_NE(help.find(status + " " + name), std::string::npos) << name << "\n" << help;
        EXPECT_NE(manual.find(status + " for " + name), std::string::npos) << name;
    }
}

TEST_F(RunSafety, ADumbTerminalIsRefusedLikeAnUnknownOne) {
    for (const char* type : {"dumb", "no-such-terminal"}) {
        TerminalOptions o = options();
        o.argv.insert(o.argv.begin(), {"/usr/bin/env", std::string("TERM=") + type});
        startApp(o);
        EXPECT_EQ(app->waitForExit(), 1) << app->dump();
        EXPECT_NE(app->rawOutput().find(std::string("cannot use the terminal type \"") + type +
                                        "\" (is TERM set right?)"),
                  std::string::npos)
            << app->dump();
        EXPECT_FALSE(dir.exists("ECMLOG.CSV"));
    }
}

// --- Control keys and signals ----------------------------------------------------

// Bytes that a terminal may take as flow control, quit, discard, literal-next
// and line editing: while logging, each is a key that is dropped.
TEST_F(RunSafety, ControlBytesWhileLoggingChangeNothing) {
    startSim();
    startApp(options());
    ASSERT_NO_FATAL_FAILURE(startLogging(*app));
    for (const char byte :
         {'\x13', '\x11', '\x1c', '\x0f', '\x16', '\x12', '\x17', '\x15', '\x04'}) {
        SCOPED_TRACE(static_cast<int>(byte));
        const size_t before = rowsIn(dir.read("ECMLOG.CSV"));
        app->type(std::string(1, byte));
        ASSERT_TRUE(app->waitFor([&] { return rowsIn(dir.read("ECMLOG.CSV")) >= before + 3; }))
            << app->dump();
        EXPECT_TRUE(app->rowStartsWith(1, kPageOneHeader)) << app->dump();
        EXPECT_TRUE(app->running());
    }
    app->type("q");
    EXPECT_EQ(app->waitForExit(), 0) << app->dump();
    EXPECT_NE(app->screenText().find("Program Exit Selected..."), std::string::npos);
}

class RunSafetySignal : public RunSafety, public ::testing::WithParamInterface<int> {};

// Signals that used to kill the program with the terminal left raw end it
// in order: the log complete, the terminal given back, the summary printed.
TEST_P(RunSafetySignal, EndsTheProgramInOrder) {
    startSim();
    startApp(options());
    ASSERT_NO_FATAL_FAILURE(startLogging(*app));
    ASSERT_TRUE(app->kill(GetParam()));
    EXPECT_EQ(app->waitForExit(), 128 + GetParam()) << app->dump();
    EXPECT_FALSE(app->altScreenActive()) << app->dump();
    EXPECT_NE(app->screenText().find("Program Exit Selected..."), std::string::npos);
    EXPECT_NE(app->screenText().find("rows written"), std::string::npos) << app->dump();
    EXPECT_TRUE(dir.read("ECMLOG.CSV").ends_with("\r\n"));
}

INSTANTIATE_TEST_SUITE_P(Signals, RunSafetySignal,
                         ::testing::Values(SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                                           SIGTERM),
                         [](const auto& param_info) {
                             return std::string(sigabbrev_np(param_info.param));
                         });

// Ctrl-Z stops the program where the shell has job control; here, with no
// job control, the stop is void and the program draws its whole screen again.
TEST_F(RunSafety, CtrlZGivesTheTerminalBackAndTheWholeScreenComesBack) {
    startSim();
    startApp(options());
    ASSERT_NO_FATAL_FAILURE(startLogging(*app));
    const size_t before = app->rawOutput().size();
    app->type("\x1a");
    // Leaving the full screen and coming back may arrive in one piece of
    // output, so the leaving is looked for in the bytes.
    ASSERT_TRUE(app->waitFor([&] {
        return app->rawOutput().find("\x1b[?1049l", before) != std::string::npos;
    })) << app->dump();
    ASSERT_TRUE(app->waitFor([&] {
        return app->altScreenActive() && app->rowStartsWith(1, kPageOneHeader) &&
               app->rowStartsWith(25, "Data File Log Activity: ON");
    })) << app->dump();
    app->type("q");
    EXPECT_EQ(app->waitForExit(), 0) << app->dump();
}

// --- The end of a run -------------------------------------------------------------

TEST_F(RunSafety, TheSummaryTellsWhereTheLogWentAndHowThePollsWent) {
    startSim();
    startApp(options());
    ASSERT_NO_FATAL_FAILURE(startLogging(*app, "drive.csv"));
    app->type("l");  // logging off: an empty line, then no more rows
    ASSERT_TRUE(app->waitFor([&] { return dir.read("drive.csv").ends_with("\r\n\r\n"); }))
        << app->dump();
    const size_t rows = rowsIn(dir.read("drive.csv"));
    app->type("q");
    EXPECT_EQ(app->waitForExit(), 0) << app->dump();
    const std::string text = app->screenText();
    const std::string full = std::filesystem::canonical(dir.path()).string() + "/drive.csv";
    EXPECT_NE(text.find("Program Exit Selected..."), std::string::npos) << app->dump();
    EXPECT_NE(text.find("Log file: " + full + ", " + std::to_string(rows) + " rows written"),
              std::string::npos)
        << app->dump();
    EXPECT_NE(text.find("errors: 0 (0.0 %)"), std::string::npos) << app->dump();
    EXPECT_EQ(rowsIn(dir.read("drive.csv")), rows);
}

// Signals that keep coming while the program ends used to cut off what it
// prints last: a write a signal interrupted was dropped. The quit key and the
// storm race each other; whichever ends the run, everything arrives.
TEST_F(RunSafety, TheWholeSummaryArrivesThroughAStormOfSignals) {
    startSim();
    startApp(options());
    ASSERT_NO_FATAL_FAILURE(startLogging(*app));
    app->type("5");
    ASSERT_TRUE(app->waitForText("Hit 'D' to dump contents of ECM memory")) << app->dump();
    app->type("D");
    ASSERT_TRUE(app->waitForText("Dump complete: 65536 lines in dump.txt")) << app->dump();
    {
        // The storm is let go as the key goes, without waiting for the screen:
        // the signals come while the program ends.
        SignalStorm storm(app->pid());
        app->send("q");
        storm.start();
        // Until the program has ended, or its output has: nothing can come then.
        app->waitFor([&] { return storm.over(); });
        EXPECT_GT(storm.sent(), 0);
    }
    const std::optional<int> status = app->waitForExit();
    EXPECT_TRUE(status == 0 || status == 128 + SIGUSR1 || status == 128 + SIGALRM ||
                status == 128 + SIGTERM)
        << status.value_or(-1);
    EXPECT_FALSE(app->altScreenActive()) << app->dump();
    const std::string text = app->screenText();
    const std::string folder = std::filesystem::canonical(dir.path()).string();
    EXPECT_NE(text.find("Program Exit Selected..."), std::string::npos) << app->dump();
    EXPECT_NE(text.find("Log file: " + folder + "/ECMLOG.CSV, " +
                        std::to_string(rowsIn(dir.read("ECMLOG.CSV"))) + " rows written"),
              std::string::npos)
        << app->dump();
    EXPECT_TRUE(std::regex_search(text, std::regex("Polls: [0-9]+, errors: [0-9]+ \\(")))
        << app->dump();
    EXPECT_NE(text.find("Memory dump: " + folder + "/dump.txt, 65536 lines"), std::string::npos)
        << app->dump();
}

}  // namespace
}  // namespace ecm::e2e
