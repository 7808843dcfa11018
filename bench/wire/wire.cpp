// bench_wire: how close the whole program comes to the wire. ecmlink (the
// build's own binary) runs in an 80x25 pseudo-terminal against the simulated
// ECM paced at 8192 baud, through one session:
//   1. the link-test screen waiting for a key: wake-ups a second, CPU share;
//   2. page 1 with logging on: packets a second against the line's limit, the
//      time per poll beyond the bytes, CPU share and context switches per poll;
//   3. the same under strace -c, in a window of its own: system calls per poll;
//   4. page 5, key D: a full memory sweep against its 1024 x 73 byte-times.
// Then every figure is printed with its ratio to its limit or goal. With
// --old, another ecmlink (an earlier build, say) runs steps 1-3 too, its runs
// alternating with this build's, and a bare client (bench_bare_client, which
// only polls) measures the rate the rig allows; their figures stand side by
// side, each the median of the runs.
//
//   bench_wire [--quick] [--idle S] [--rate S] [--trace S] [--scenario NAME]
//              [--old PATH] [--runs N]
//     --quick     leave out the sweep (about 95 s)
//     --idle, --rate, --trace   the windows of steps 1-3, in seconds (10, 30, 10)
//     --scenario  the simulated engine: drive (the default: every packet
//                 differs, so the page and the terminal change as on the road),
//                 idle or static (nothing to draw after the first packet)
//     --old PATH  the other ecmlink to compare with, and the bare client
//     --runs N    runs of steps 1-3 for each program (default 1; 3 with --old)
//
// Polls are counted from the rows of the data log, timed as they land in the
// file; the simulator's statistics file is not used because writing it can
// delay a reply. Exit status 0 when every goal is met, 1 when one is missed,
// 2 when the run failed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "process_figures.h"
#include "rig/ecm_sim.h"
#include "rig/ecmlink_session.h"
#include "rig/process.h"
#include "rig/programs.h"
#include "rig/scratch_dir.h"
#include "rig/terminal.h"
#include "syscall_trace.h"

namespace {

using Clock = std::chrono::steady_clock;
using ecm::bench::ProcessFigures;
using ecm::bench::sampleProcess;
using ecm::e2e::EcmSim;
using ecm::e2e::ScratchDir;
using ecm::e2e::Terminal;

// The line: 4 request bytes (and their echo on the same wire), the 3-byte reply
// header and 64 data bytes in a poll; 6 + 3 + 64 bytes in a memory block; 10
// bits a byte at 8192 baud.
constexpr double kByteSeconds = 10.0 / 8192;
constexpr double kPollBytesSeconds = 71 * kByteSeconds;          // 86.67 ms
constexpr double kLinePollRate = 1 / kPollBytesSeconds;          // 11.54 a second
constexpr double kSweepBytesSeconds = 1024 * 73 * kByteSeconds;  // 91.25 s
constexpr long kDumpLines = 65536;

// The goals.
constexpr double kRateGoal = 0.9975;        // of the line's limit
constexpr double kTurnaroundGoal = 0.2e-3;  // seconds a poll beyond its bytes
constexpr double kSweepGoal = 1.01;         // of the sweep's byte-times
constexpr double kPollingCpuGoal = 0.008;   // of a core
constexpr double kSyscallsGoal = 100;       // a poll
constexpr double kIdleWakeupsGoal = 10;     // a second
constexpr double kIdleCpuGoal = 0.001;      // of a core

const std::string kLogName = "ECMLOG.CSV";
const std::string kDumpPrompt =
    "Hit 'D' to dump contents of ECM memory 0000-FFFF to file 'dump.txt'...";
constexpr std::chrono::milliseconds kWatchSlice{2};  // how often the files are looked at
// Between the edges of a window only the program's output needs taking in, and
// that wakes the bench by itself: a bench awake every 2 ms would share the
// processors with what it measures.
constexpr std::chrono::milliseconds kPumpSlice{100};
constexpr std::chrono::seconds kSettle{1};
constexpr std::chrono::seconds kWarmUp{4};
constexpr std::chrono::seconds kSweepStall{5};  // no dump line for this long: it ran out

double secondsNow() {
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

void require(bool ok, const std::string& what, const Terminal& app) {
    if (!ok) throw std::runtime_error(what + "\n" + app.dump());
}

void progress(const char* text) {
    std::fprintf(stderr, "bench_wire: %s\n", text);
}

// Lines (CR LF) of a file that only grows, counted as they come: only what was
// added since the last look is read.
class LineCounter {
  public:
    explicit LineCounter(std::filesystem::path path) : path_(std::move(path)) {}

    bool exists() const {
        struct stat info {};
        return stat(path_.c_str(), &info) == 0;
    }

    long lines() {
        struct stat info {};
        if (stat(path_.c_str(), &info) != 0 || info.st_size <= offset_) return lines_;
        std::ifstream in(path_, std::ios::binary);
        in.seekg(offset_);
        std::string added(static_cast<std::size_t>(info.st_size - offset_), '\0');
        in.read(added.data(), static_cast<std::streamsize>(added.size()));
        added.resize(static_cast<std::size_t>(in.gcount()));
        offset_ += static_cast<std::streamoff>(added.size());
        for (const char c : added) {
            if (previous_ == '\r' && c == '\n') ++lines_;
            previous_ = c;
        }
        return lines_;
    }

  private:
    std::filesystem::path path_;
    std::streamoff offset_ = 0;
    char previous_ = 0;
    long lines_ = 0;
};

// A moment a new log row was seen, and how many rows there were by then.
struct RowEdge {
    double at;
    long rows;
};

// ecmlink options for `program`, this build's or another.
ecm::e2e::TerminalOptions programOptions(const ScratchDir& dir, const std::string& port,
                                         const std::filesystem::path& program) {
    ecm::e2e::TerminalOptions options = ecm::e2e::ecmlinkOptions(dir, port);
    options.argv = ecm::e2e::commandFor(program);
    return options;
}

struct Session {
    Session(const std::string& scenario, const std::filesystem::path& program)
        : sim({"--scenario", scenario}), app(programOptions(dir, sim.ptyPath(), program)) {}

    ScratchDir dir;
    EcmSim sim;
    Terminal app;
    LineCounter log{dir.file(kLogName)};
    LineCounter dump{dir.file("dump.txt")};

    // Takes in the program's output for at most one slice.
    void pumpSlice(std::chrono::milliseconds slice) {
        app.waitFor([] { return false; }, slice);
        require(app.running(), "ecmlink ended during the measurement", app);
    }
    void pumpSlice() { pumpSlice(kWatchSlice); }

    void pumpFor(Clock::duration duration) {
        const auto end = Clock::now() + duration;
        for (auto now = Clock::now(); now < end; now = Clock::now()) {
            pumpSlice(
                std::min(kPumpSlice, std::chrono::ceil<std::chrono::milliseconds>(end - now)));
        }
    }

    // The first moment the log has grown by a row; rows land whole, one write each.
    RowEdge nextRow() {
        const long before = log.lines();
        const auto deadline = Clock::now() + ecm::e2e::kE2eTimeout;
        for (;;) {
            const long now = log.lines();
            if (now > before) return {secondsNow(), now};
            require(Clock::now() < deadline, "no log row for " + std::to_string(before) + " rows",
                    app);
            pumpSlice();
        }
    }

    void type(const std::string& keys) { app.type(keys); }
};

struct Window {
    ProcessFigures from;
    ProcessFigures to;
    double seconds() const { return to.wallSeconds - from.wallSeconds; }
    double cpuShare() const { return (to.cpuSeconds - from.cpuSeconds) / seconds(); }
    long ticks() const { return to.cpuTicks - from.cpuTicks; }
    long switches() const { return to.contextSwitches - from.contextSwitches; }
};

struct Figures {
    std::string scenario;
    Window idle;
    Window polling;
    double pollPeriod = 0;  // seconds from one row to the next
    long polls = 0;
    std::optional<ecm::bench::SyscallCounts> syscalls;
    double tracedPolls = 0;
    std::string syscallsMissing;
    std::optional<double> sweepSeconds;
};

// Step 1: the link-test screen, nothing pressed.
void measureIdle(Session& s, double seconds, Figures& f) {
    require(ecm::e2e::answerPrompt(s.app), "no link-test screen", s.app);
    s.pumpFor(kSettle);
    progress("link-test screen, waiting for a key");
    f.idle.from = sampleProcess(s.app.pid());
    s.pumpFor(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
    f.idle.to = sampleProcess(s.app.pid());
}

// Step 2: page 1, logging on; the window runs from one row to a later one.
void measurePolling(Session& s, double seconds, Figures& f) {
    require(ecm::e2e::enterPages(s.app), "no page 1", s.app);
    s.type("L");
    require(s.app.waitFor([&] { return s.app.textAt(25, 25, 3) == "ON "; }),
            "logging did not switch on", s.app);
    s.pumpFor(kWarmUp);
    progress("page 1, logging on");
    const RowEdge first = s.nextRow();
    f.polling.from = sampleProcess(s.app.pid());
    s.pumpFor(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
    const RowEdge last = s.nextRow();
    f.polling.to = sampleProcess(s.app.pid());
    f.polls = last.rows - first.rows;
    f.pollPeriod = (last.at - first.at) / static_cast<double>(f.polls);
}

// Step 3: the same under strace. Polls in the trace are its length over the
// period of the rows seen inside it (strace slows the program down).
void measureSyscalls(Session& s, double seconds, Figures& f) {
    if (ecm::bench::straceProgram().empty()) {
        f.syscallsMissing = "strace is not installed (scripts/bench-wire.sh installs it)";
        return;
    }
    progress("page 1, logging on, under strace -c");
    ecm::bench::SyscallTrace trace(s.app.pid(), s.dir.path());
    const auto deadline = Clock::now() + ecm::e2e::kE2eTimeout;
    while (!trace.attached()) {
        require(Clock::now() < deadline, "strace did not attach", s.app);
        s.pumpSlice();
    }
    const double attachedAt = secondsNow();
    const RowEdge first = s.nextRow();
    s.pumpFor(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
    const RowEdge last = s.nextRow();
    const double stoppedAt = secondsNow();
    f.syscalls = trace.stop();
    const double period = (last.at - first.at) / static_cast<double>(last.rows - first.rows);
    f.tracedPolls = (stoppedAt - attachedAt) / period;
}

// Step 4: from the moment dump.txt appears to its last line.
void measureSweep(Session& s, Figures& f) {
    s.type("5");
    require(s.app.waitFor([&] { return s.app.textAt(5, 5, kDumpPrompt.size()) == kDumpPrompt; }),
            "no dump prompt on page 5", s.app);
    progress("page 5, key D: a full memory sweep (about 95 s)");
    s.type("D");
    auto deadline = Clock::now() + ecm::e2e::kE2eTimeout;
    while (!s.dump.exists()) {
        require(Clock::now() < deadline, "the sweep did not start", s.app);
        s.pumpSlice();
    }
    const double start = secondsNow();
    long lines = 0;
    deadline = Clock::now() + kSweepStall;
    while (lines < kDumpLines) {
        s.pumpSlice();
        if (const long now = s.dump.lines(); now > lines) {
            lines = now;
            deadline = Clock::now() + kSweepStall;
        }
        require(Clock::now() < deadline,
                "the sweep stopped at " + std::to_string(lines) + " of 65536 lines", s.app);
    }
    f.sweepSeconds = secondsNow() - start;
}

void quit(Session& s) {
    s.type("q");
    require(s.app.waitForExit().has_value(), "ecmlink did not end on q", s.app);
    s.sim.stop();
}

// The bare client's rate on a simulator of its own: exchanges a second.
double measureBare(const std::string& scenario, double seconds) {
    progress("bare client");
    EcmSim sim({"--scenario", scenario});
    ScratchDir dir;
    const std::filesystem::path out = dir.file("bare.txt");
    ecm::e2e::ExecVector argv({(ecm::e2e::buildDir() / "bench_bare_client").string(), sim.ptyPath(),
                               std::to_string(seconds)});
    ecm::e2e::ExecVector envp(ecm::e2e::childEnvironment({}));
    const pid_t pid = fork();
    if (pid == 0) {
        ecm::e2e::resetSignalsInChild();
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) _exit(127);
        execve(argv.data()[0], argv.data(), envp.data());
        _exit(127);
    }
    if (pid < 0) throw std::runtime_error("cannot start the bare client");
    const auto bound =
        std::chrono::milliseconds(static_cast<long>(seconds * 1000)) + ecm::e2e::kE2eTimeout;
    const std::optional<int> status = ecm::e2e::waitForEnd(pid, bound);
    if (!status) ecm::e2e::killAndReap(pid);
    sim.stop();
    long exchanges = 0;
    double took = 0;
    std::ifstream in(out);
    std::string word;
    in >> word >> exchanges >> word >> took;
    if (!status || *status != 0 || exchanges <= 0 || took <= 0)
        throw std::runtime_error("the bare client failed (status " +
                                 (status ? std::to_string(*status) : std::string("killed")) + ")");
    return static_cast<double>(exchanges) / took;
}

// --- The report ------------------------------------------------------------------

bool allMet = true;

std::string format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

// One row: the figure, its value, the limit or goal it is held against, the
// ratio to that, and the bound the ratio must keep (none for a figure with no goal).
void row(const char* figure, const std::string& value, const std::string& reference, double ratio,
         const char* bound, std::optional<bool> met) {
    std::printf("%-42s %-12s %-16s %9s  %-10s %s\n", figure, value.c_str(), reference.c_str(),
                format(ratio < 10 ? "%.2f %%" : "%.0f %%", 100 * ratio).c_str(), bound,
                !met   ? ""
                : *met ? "met"
                       : "MISSED");
    if (met && !*met) allMet = false;
}

void report(const Figures& f) {
    const double rate = 1 / f.pollPeriod;
    const double beyond = f.pollPeriod - kPollBytesSeconds;
    const double idleWakeups = static_cast<double>(f.idle.switches()) / f.idle.seconds();
    const double polls = static_cast<double>(f.polls);

    std::printf("ecmlink (%s) in an 80x25 terminal, ecmsim paced at 8192 baud, scenario %s\n",
                ecm::e2e::ecmlinkPath().c_str(), f.scenario.c_str());
    std::printf(
        "polling: %.1f s, %ld polls, %ld CPU ticks; idle link-test screen: %.1f s, %ld ticks\n\n",
        f.polling.seconds(), f.polls, f.polling.ticks(), f.idle.seconds(), f.idle.ticks());
    std::printf("%-42s %-12s %-16s %9s  %-10s %s\n", "figure", "value", "limit or goal", "ratio",
                "goal", "");
    row("packets a second, page 1, logging on", format("%.3f /s", rate),
        format("line %.3f /s", kLinePollRate), rate / kLinePollRate, ">= 99.75 %",
        rate / kLinePollRate >= kRateGoal);
    row("  time a poll takes beyond its 86.67 ms", format("%.3f ms", beyond * 1e3), "goal 0.2 ms",
        beyond / kTurnaroundGoal, "<= 100 %", beyond <= kTurnaroundGoal);
    if (f.sweepSeconds) {
        const double share = *f.sweepSeconds / kSweepBytesSeconds;
        row("full memory sweep", format("%.2f s", *f.sweepSeconds), "line 91.25 s", share,
            "<= 101 %", share <= kSweepGoal);
    } else {
        std::printf("%-42s not measured (--quick)\n", "full memory sweep");
    }
    row("CPU while polling at full rate", format("%.2f %%", 100 * f.polling.cpuShare()),
        "goal 0.8 %", f.polling.cpuShare() / kPollingCpuGoal, "<= 100 %",
        f.polling.cpuShare() <= kPollingCpuGoal);
    if (f.syscalls) {
        const double calls = static_cast<double>(f.syscalls->total) / f.tracedPolls;
        row("system calls per poll (strace -c)", format("%.0f", calls), "goal 100",
            calls / kSyscallsGoal, "<= 100 %", calls <= kSyscallsGoal);
    } else {
        std::printf("%-42s not measured: %s\n", "system calls per poll", f.syscallsMissing.c_str());
    }
    std::printf("%-42s %-12s\n", "context switches per poll",
                format("%.1f", static_cast<double>(f.polling.switches()) / polls).c_str());
    row("wake-ups a second, idle link-test screen", format("%.1f /s", idleWakeups), "goal 10 /s",
        idleWakeups / kIdleWakeupsGoal, "<= 100 %", idleWakeups <= kIdleWakeupsGoal);
    row("CPU on the idle link-test screen", format("%.3f %%", 100 * f.idle.cpuShare()),
        "goal 0.1 %", f.idle.cpuShare() / kIdleCpuGoal, "<= 100 %",
        f.idle.cpuShare() <= kIdleCpuGoal);

    if (f.syscalls) {
        auto byCall = f.syscalls->byCall;
        std::sort(byCall.begin(), byCall.end(),
                  [](const auto& a, const auto& b) { return a.second > b.second; });
        std::printf("\nsystem calls per poll, by call (%ld calls in %.1f polls under strace):\n",
                    f.syscalls->total, f.tracedPolls);
        for (const auto& [name, calls] : byCall)
            std::printf("  %-20s %8.1f\n", name.c_str(),
                        static_cast<double>(calls) / f.tracedPolls);
    }
}

// --- Side by side ------------------------------------------------------------

// The goals of a poll as lean as the program's before it judged each frame by
// the next echo.
constexpr double kLeanSyscallsGoal = 18;  // a poll
constexpr double kLeanSwitchesGoal = 14;  // a poll
constexpr double kBareGapGoal = 0.0005;   // of the line's limit, below the bare client

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One figure of a program's runs: the median, and the range when there are more.
struct Spread {
    double median = 0;
    double low = 0;
    double high = 0;
    std::size_t runs = 0;
};

template <typename Figure>
Spread spreadOf(const std::vector<Figures>& runs, Figure figure) {
    std::vector<double> values;
    for (const Figures& f : runs)
        if (const std::optional<double> v = figure(f)) values.push_back(*v);
    if (values.empty()) return {};
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    return {median(values), *low, *high, values.size()};
}

std::string spreadText(const Spread& s, const char* pattern, double scale) {
    if (s.runs == 0) return "-";
    std::string text = format(pattern, s.median * scale);
    if (s.runs > 1)
        text += " (" + format(pattern, s.low * scale) + "-" + format(pattern, s.high * scale) + ")";
    return text;
}

std::optional<double> lineShare(const Figures& f) {
    return 1 / f.pollPeriod / kLinePollRate;
}
std::optional<double> syscallsPerPoll(const Figures& f) {
    if (!f.syscalls) return std::nullopt;
    return static_cast<double>(f.syscalls->total) / f.tracedPolls;
}
std::optional<double> ioctlsPerPoll(const Figures& f) {
    if (!f.syscalls) return std::nullopt;
    for (const auto& [name, calls] : f.syscalls->byCall)
        if (name == "ioctl") return static_cast<double>(calls) / f.tracedPolls;
    return 0.0;
}
std::optional<double> switchesPerPoll(const Figures& f) {
    return static_cast<double>(f.polling.switches()) / static_cast<double>(f.polls);
}
std::optional<double> pollingCpu(const Figures& f) {
    return f.polling.cpuShare();
}

void sideBySideRow(const char* figure, const std::string& mine, const std::string& old,
                   const std::string& bare, const std::string& goal, std::optional<bool> met) {
    std::printf("%-30s %-26s %-26s %-16s %-26s %s\n", figure, mine.c_str(), old.c_str(),
                bare.c_str(), goal.c_str(),
                !met   ? ""
                : *met ? "met"
                       : "MISSED");
    if (met && !*met) allMet = false;
}

void reportSideBySide(const std::vector<Figures>& mine, const std::vector<Figures>& old,
                      const std::vector<double>& bare, const std::string& oldPath) {
    const Spread rate = spreadOf(mine, lineShare);
    const Spread oldRate = spreadOf(old, lineShare);
    const double bareRate = median(bare) / kLinePollRate;
    const auto [bareLow, bareHigh] = std::minmax_element(bare.begin(), bare.end());
    std::string bareText = format("%.2f %%", 100 * bareRate);
    if (bare.size() > 1)
        bareText += " (" + format("%.2f", 100 * *bareLow / kLinePollRate) + "-" +
                    format("%.2f", 100 * *bareHigh / kLinePollRate) + ")";
    const Spread calls = spreadOf(mine, syscallsPerPoll);
    const Spread switches = spreadOf(mine, switchesPerPoll);
    const Spread cpu = spreadOf(mine, pollingCpu);
    const Spread oldCpu = spreadOf(old, pollingCpu);

    std::printf(
        "\nside by side, page 1 with logging on, median of %zu runs each (range), "
        "alternating;\nold build: %s\n\n",
        mine.size(), oldPath.c_str());
    std::printf("%-30s %-26s %-26s %-16s %-26s\n", "figure", "this build", "old build",
                "bare client", "goal");
    sideBySideRow("rows a second, % of the line", spreadText(rate, "%.2f", 100),
                  spreadText(oldRate, "%.2f", 100), bareText, ">= 99.75 %, bare - 0.05",
                  rate.median >= kRateGoal && rate.median >= bareRate - kBareGapGoal);
    sideBySideRow(
        "system calls a poll", spreadText(calls, "%.1f", 1),
        spreadText(spreadOf(old, syscallsPerPoll), "%.1f", 1), "-", "<= 18",
        calls.runs == 0 ? std::nullopt : std::optional(calls.median <= kLeanSyscallsGoal));
    sideBySideRow("  of them ioctl", spreadText(spreadOf(mine, ioctlsPerPoll), "%.1f", 1),
                  spreadText(spreadOf(old, ioctlsPerPoll), "%.1f", 1), "-", "", std::nullopt);
    sideBySideRow("context switches a poll", spreadText(switches, "%.1f", 1),
                  spreadText(spreadOf(old, switchesPerPoll), "%.1f", 1), "-", "<= 14",
                  switches.median <= kLeanSwitchesGoal);
    sideBySideRow("CPU, % of a core", spreadText(cpu, "%.2f", 100), spreadText(oldCpu, "%.2f", 100),
                  "-", "<= the old build's", cpu.median <= oldCpu.median);
}

struct Options {
    std::string scenario = "drive";
    bool sweep = true;
    double idleSeconds = 10;
    double rateSeconds = 30;
    double traceSeconds = 10;
    std::filesystem::path old;  // empty: this build alone
    int runs = 0;               // 0: 1 alone, 3 with --old
};

bool parsePositive(const char* text, double& value) {
    char* end = nullptr;
    value = std::strtod(text, &end);
    return end != text && *end == '\0' && value > 0;
}

std::optional<Options> parseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        double* window = arg == "--idle"    ? &o.idleSeconds
                         : arg == "--rate"  ? &o.rateSeconds
                         : arg == "--trace" ? &o.traceSeconds
                                            : nullptr;
        if (arg == "--quick") {
            o.sweep = false;
        } else if (arg == "--scenario" && i + 1 < argc) {
            o.scenario = argv[++i];
        } else if (arg == "--old" && i + 1 < argc) {
            // It runs in a scratch folder.
            o.old = std::filesystem::absolute(argv[++i]);
        } else if (arg == "--runs" && i + 1 < argc) {
            double runs = 0;
            if (!parsePositive(argv[++i], runs)) return std::nullopt;
            o.runs = static_cast<int>(runs);
        } else if (window == nullptr || i + 1 >= argc || !parsePositive(argv[++i], *window)) {
            return std::nullopt;
        }
    }
    if (o.runs == 0) o.runs = o.old.empty() ? 1 : 3;
    return o;
}

// Steps 1-3 of one program on a simulator of its own, and the sweep when asked.
Figures measureProgram(const Options& o, const std::filesystem::path& program, bool sweep) {
    Figures figures;
    figures.scenario = o.scenario;
    Session session(o.scenario, program);
    measureIdle(session, o.idleSeconds, figures);
    measurePolling(session, o.rateSeconds, figures);
    measureSyscalls(session, o.traceSeconds, figures);
    if (sweep) measureSweep(session, figures);
    quit(session);
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Options> options = parseOptions(argc, argv);
    if (!options) {
        std::fprintf(stderr,
                     "usage: bench_wire [--quick] [--idle S] [--rate S] [--trace S] "
                     "[--scenario drive|idle|static] [--old PATH] [--runs N]\n");
        return 2;
    }
    if (!options->old.empty() && access(options->old.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "bench_wire: %s: no program to run\n", options->old.c_str());
        return 2;
    }
    try {
        std::vector<Figures> mine;
        std::vector<Figures> old;
        std::vector<double> bare;
        for (int run = 0; run < options->runs; ++run) {
            // The sweep once, at the end of this build's first run.
            mine.push_back(
                measureProgram(*options, ecm::e2e::ecmlinkPath(), run == 0 && options->sweep));
            if (options->old.empty()) continue;
            old.push_back(measureProgram(*options, options->old, false));
            bare.push_back(measureBare(options->scenario, options->rateSeconds));
        }
        report(mine.front());
        if (!old.empty()) reportSideBySide(mine, old, bare, options->old.string());
        return allMet ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_wire: %s\n", error.what());
        return 2;
    }
}
