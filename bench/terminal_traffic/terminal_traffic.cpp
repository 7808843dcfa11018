// bench_terminal_traffic: ecmlink in an 80x25 pseudo-terminal against the
// simulated ECM (an engine that never changes, paced at 8192 baud), on page 1.
// It measures what the program writes to its terminal per main-loop pass (an
// unchanged packet should cost at most 32 bytes: only changed cells are sent),
// the packet rate with logging on (at least 98 % of the line's 11.54 per
// second) and the peak resident memory of the program (under 16 MiB, and no
// higher at the end than at the start).
//
//   bench_terminal_traffic [SECONDS]          each of the two phases runs SECONDS (20)
//   bench_terminal_traffic --soak SECONDS     logging on; VmRSS every 10 s
//   ... --scenario idle|drive                 an engine that changes, for comparison
//
// A pass is one data-stream exchange: the simulator's count of requests.
// Exit status 0 when every goal is met, 1 when one is missed, 2 on a failure.
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "rig/ecm_sim.h"
#include "rig/ecmlink_session.h"
#include "rig/programs.h"
#include "rig/scratch_dir.h"
#include "rig/terminal.h"

namespace {

using Clock = std::chrono::steady_clock;
using ecm::e2e::EcmSim;
using ecm::e2e::ScratchDir;
using ecm::e2e::Terminal;

// 4 request bytes (and their echo on the same wire), the 3-byte reply header
// and 64 data bytes, 10 bits each at 8192 baud.
constexpr double kLinePacketRate = 8192.0 / (10.0 * (4 + 3 + 64));
constexpr double kRateGoal = 0.98 * kLinePacketRate;
constexpr double kBytesPerPassGoal = 32;
constexpr double kMemoryGoalKiB = 16 * 1024;
constexpr std::chrono::seconds kSoakSample{10};
constexpr std::chrono::seconds kWarmUp{4};  // past the first 3-second rate window

void require(bool ok, const std::string& what, const Terminal& app) {
    if (!ok) throw std::runtime_error(what + "\n" + app.dump());
}

double secondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// One "name=value" figure of the simulator's statistics file (rewritten whole,
// by rename, after every exchange).
std::uint64_t statsFigure(const std::string& path, const std::string& name) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with(name + "=")) return std::stoull(line.substr(name.size() + 1));
    throw std::runtime_error("no " + name + " in " + path);
}

// A "VmHWM:   1234 kB" line of /proc/PID/status, in KiB.
long procStatusKiB(pid_t pid, const std::string& name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (!line.starts_with(name + ":")) continue;
        std::istringstream fields(line.substr(name.size() + 1));
        long kib = 0;
        if (fields >> kib) return kib;
    }
    throw std::runtime_error("no " + name + " for process " + std::to_string(pid));
}

// Rows of the data log: complete lines after the preamble and the heading.
long logRows(const ScratchDir& dir) {
    const std::string text = dir.read("ECMLOG.CSV");
    long lines = 0;
    for (std::size_t at = text.find("\r\n"); at != std::string::npos;
         at = text.find("\r\n", at + 2))
        ++lines;
    return std::max(0L, lines - 2);
}

// Takes in the program's output for `duration`; the program must keep running.
void pumpFor(Terminal& app, Clock::duration duration) {
    const auto end = Clock::now() + duration;
    app.waitFor(
        [&] { return Clock::now() >= end; },
        std::chrono::duration_cast<std::chrono::milliseconds>(duration) + std::chrono::seconds(1));
    require(app.running(), "ecmlink ended during the measurement", app);
}

struct Snapshot {
    Clock::time_point at;
    std::size_t terminalBytes;
    std::uint64_t passes;
    long rows;
};

struct Session {
    explicit Session(const std::string& scenario)
        : sim({"--scenario", scenario, "--stats", statsFile}),
          app(ecm::e2e::ecmlinkOptions(dir, sim.ptyPath())) {}

    ScratchDir dir;
    std::string statsFile = dir.file("sim-stats.txt").string();
    EcmSim sim;
    Terminal app;

    // Prompt, link-test screen, key 2, page 1; then a few seconds of polls.
    void reachPageOne() {
        require(ecm::e2e::answerPrompt(app), "no link-test screen", app);
        require(ecm::e2e::enterPages(app), "no page 1", app);
        pumpFor(app, kWarmUp);
    }

    void switchLoggingOn() {
        app.type("L");
        require(app.waitFor([&] { return app.textAt(25, 25, 3) == "ON "; }),
                "logging did not switch on", app);
    }

    Snapshot snapshot() {
        return {Clock::now(), app.rawOutput().size(),
                statsFigure(statsFile, "requests_data_stream"), logRows(dir)};
    }

    long memoryKiB(const std::string& name) { return procStatusKiB(app.pid(), name); }

    void quit() {
        app.type("q");
        require(app.waitForExit().has_value(), "ecmlink did not end on q", app);
        sim.stop();
    }
};

bool verdict(bool met) {
    std::printf("  -> %s\n", met ? "goal met" : "GOAL MISSED");
    return met;
}

struct Phase {
    double seconds;
    std::uint64_t passes;
    double bytesPerPass;
    double passesPerSecond;
    double rowsPerSecond;
};

Phase measure(Session& session, double seconds) {
    const Snapshot from = session.snapshot();
    pumpFor(session.app,
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
    const Snapshot to = session.snapshot();
    Phase phase{};
    phase.seconds = secondsBetween(from.at, to.at);
    phase.passes = to.passes - from.passes;
    if (phase.passes == 0) throw std::runtime_error("no data-stream exchange in the measurement");
    phase.bytesPerPass = static_cast<double>(to.terminalBytes - from.terminalBytes) /
                         static_cast<double>(phase.passes);
    phase.passesPerSecond = static_cast<double>(phase.passes) / phase.seconds;
    phase.rowsPerSecond = static_cast<double>(to.rows - from.rows) / phase.seconds;
    return phase;
}

void printPhase(const char* name, const Phase& phase) {
    std::printf(
        "%s: %.2f s, %llu passes, %.1f bytes to the terminal per pass, %.2f passes/s, "
        "%.2f log rows/s\n",
        name, phase.seconds, static_cast<unsigned long long>(phase.passes), phase.bytesPerPass,
        phase.passesPerSecond, phase.rowsPerSecond);
}

int runNormal(double seconds, const std::string& scenario) {
    Session session(scenario);
    session.reachPageOne();
    const long hwmStart = session.memoryKiB("VmHWM");

    const Phase quiet = measure(session, seconds);
    printPhase("logging off", quiet);
    session.switchLoggingOn();
    const Phase logging = measure(session, seconds);
    printPhase("logging on ", logging);
    const long hwmEnd = session.memoryKiB("VmHWM");
    session.quit();

    bool met = true;
    std::printf("bytes per pass, %s packet: %.1f off, %.1f on (goal <= %.0f)\n",
                scenario == "static" ? "unchanged" : "changing", quiet.bytesPerPass,
                logging.bytesPerPass, kBytesPerPassGoal);
    met &= verdict(std::max(quiet.bytesPerPass, logging.bytesPerPass) <= kBytesPerPassGoal);
    std::printf(
        "packets per second with logging on: %.2f log rows/s, %.2f exchanges/s "
        "(goal >= %.2f, 98 %% of %.2f)\n",
        logging.rowsPerSecond, logging.passesPerSecond, kRateGoal, kLinePacketRate);
    met &= verdict(logging.rowsPerSecond >= kRateGoal);
    std::printf(
        "peak resident memory (VmHWM): %ld KiB at start, %ld KiB at the end "
        "(goal < %.0f KiB, not growing)\n",
        hwmStart, hwmEnd, kMemoryGoalKiB);
    met &= verdict(hwmEnd < kMemoryGoalKiB && hwmEnd <= hwmStart);
    return met ? 0 : 1;
}

int runSoak(double seconds, const std::string& scenario) {
    Session session(scenario);
    session.reachPageOne();
    session.switchLoggingOn();
    const long hwmStart = session.memoryKiB("VmHWM");
    const Snapshot from = session.snapshot();

    std::vector<long> rss;
    const auto end = from.at + std::chrono::duration_cast<Clock::duration>(
                                   std::chrono::duration<double>(seconds));
    while (Clock::now() < end) {
        pumpFor(session.app, std::min<Clock::duration>(kSoakSample, end - Clock::now()));
        rss.push_back(session.memoryKiB("VmRSS"));
        std::printf("%7.0f s  VmRSS %6ld KiB\n", secondsBetween(from.at, Clock::now()), rss.back());
        std::fflush(stdout);
    }
    const Snapshot to = session.snapshot();
    const long hwmEnd = session.memoryKiB("VmHWM");
    session.quit();

    const double elapsed = secondsBetween(from.at, to.at);
    std::printf("soak of %.0f s with logging on: %ld log rows, %.2f rows/s, %llu exchanges\n",
                elapsed, to.rows - from.rows, static_cast<double>(to.rows - from.rows) / elapsed,
                static_cast<unsigned long long>(to.passes - from.passes));
    std::printf(
        "VmRSS first %ld KiB, last %ld KiB, max %ld KiB; VmHWM %ld KiB at start, "
        "%ld KiB at the end\n",
        rss.front(), rss.back(), *std::max_element(rss.begin(), rss.end()), hwmStart, hwmEnd);
    return verdict(hwmEnd < kMemoryGoalKiB && rss.back() <= rss.front()) ? 0 : 1;
}

bool parsePositive(const char* text, double& value) {
    char* end = nullptr;
    value = std::strtod(text, &end);
    return end != text && *end == '\0' && value > 0;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 20;
    bool soak = false;
    std::string scenario = "static";
    bool ok = true;
    for (int i = 1; i < argc && ok; ++i) {
        const std::string arg = argv[i];
        if (arg == "--soak" && i + 1 < argc) {
            soak = true;
            ok = parsePositive(argv[++i], seconds);
        } else if (arg == "--scenario" && i + 1 < argc) {
            scenario = argv[++i];
        } else {
            ok = parsePositive(argv[i], seconds);
        }
    }
    if (!ok) {
        std::fprintf(stderr,
                     "usage: bench_terminal_traffic [SECONDS | --soak SECONDS] "
                     "[--scenario static|idle|drive]\n");
        return 2;
    }
    try {
        return soak ? runSoak(seconds, scenario) : runNormal(seconds, scenario);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_terminal_traffic: %s\n", error.what());
        return 2;
    }
}
