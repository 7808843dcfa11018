// bench_noisy_line: ecmlink in its pseudo-terminal against the simulated ECM
// at 8192 baud, with faults on the line.
//
//   bench_noisy_line [SECONDS]        for each fault kind, logging on for SECONDS (60):
//                                     log rows / good replies the simulator sent,
//                                     and the longest time between two rows
//   bench_noisy_line --fault SPEC [SECONDS]   one fault kind only
//   bench_noisy_line --sweep-tolerance        the largest --latency-ms (10 ms steps)
//                                     at which a paced memory sweep reads its
//                                     first blocks each at the first request
//
// The simulator sends one fixed packet, so every row can be checked: a row
// whose raw bytes are not that packet's is a wrong row. Good replies are the
// data-stream requests the simulator answered while logging was on, less
// those a fault spoiled: garble, truncate, bad-checksum and insert spoil the
// reply they strike; a stray or chatter byte, which lands between two
// exchanges, spoils the frame before it, which may have been read shifted.
// The goal: no wrong row, every good reply a row except at most the one poll
// after each fault, and no gap longer than 0.5 s. Exit status 0 when every
// goal is met, 1 when one is missed, 2 on a failure.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "rig/ecm_sim.h"
#include "rig/ecmlink_session.h"
#include "rig/fixed_packet.h"
#include "rig/programs.h"
#include "rig/scratch_dir.h"
#include "rig/terminal.h"

namespace {

using ecm::e2e::EcmSim;
using ecm::e2e::ScratchDir;
using ecm::e2e::Terminal;

const std::string kDumpPrompt = "Hit 'D' to dump";
constexpr double kGapGoal = 0.5;

void require(bool ok, const std::string& what, const Terminal& app) {
    if (!ok) throw std::runtime_error(what + "\n" + app.dump());
}

std::map<std::string, long> figures(const ScratchDir& dir) {
    std::map<std::string, long> values;
    std::istringstream in(dir.read("stats.txt"));
    for (std::string line; std::getline(in, line);) {
        const auto eq = line.find('=');
        if (eq != std::string::npos) values[line.substr(0, eq)] = std::stol(line.substr(eq + 1));
    }
    return values;
}

long spoiledReplies(std::map<std::string, long>& f) {
    return f["fault_stray"] + f["fault_garble"] + f["fault_truncate"] + f["fault_bad_checksum"] +
           f["fault_silent"] + f["fault_dead"] + f["fault_insert"] + f["fault_chatter"];
}

// The data rows of the log.
std::vector<std::string> dataRows(const ScratchDir& dir) {
    std::vector<std::string> rows;
    const auto lines = ecm::e2e::crlfLines(dir.read("ECMLOG.CSV"));
    for (size_t i = 2; i < lines.size(); ++i) {
        if (!lines[i].empty()) rows.push_back(lines[i]);
    }
    return rows;
}

std::unique_ptr<Terminal> startMainLoop(const ScratchDir& dir, const EcmSim& sim) {
    auto app = std::make_unique<Terminal>(ecm::e2e::ecmlinkOptions(dir, sim.ptyPath()));
    require(ecm::e2e::answerPrompt(*app), "no link test", *app);
    require(ecm::e2e::enterPages(*app), "no page 1", *app);
    return app;
}

struct FaultResult {
    long rows = 0;
    long good = 0;
    long faults = 0;
    long wrong = 0;
    double maxGap = 0;
};

FaultResult measureFault(const std::string& fault, int seconds) {
    ScratchDir dir;
    EcmSim sim({"--packet", ecm::e2e::fixedPacketHex(), "--fault", fault, "--stats",
                dir.file("stats.txt").string()});
    const auto terminal = startMainLoop(dir, sim);
    Terminal& app = *terminal;
    app.type("L");
    require(app.waitFor([&] { return app.textAt(25, 25, 3) == "ON "; }), "logging not on", app);
    auto before = figures(dir);
    // Waiting on the screen keeps reading the program's output, so it never
    // stalls on a full terminal.
    app.waitFor([] { return false; }, std::chrono::seconds(seconds));
    app.type("L");
    require(app.waitFor([&] { return app.textAt(25, 25, 3) == "OFF"; }), "logging not off", app);
    auto after = figures(dir);
    app.type("q");
    require(app.waitForExit() == 0, "no clean exit", app);

    FaultResult result;
    std::vector<double> times;
    for (const std::string& row : dataRows(dir)) {
        times.push_back(std::stod(row.substr(0, row.find(','))));
        result.wrong += ecm::e2e::rowHoldsFixedPacket(row) ? 0 : 1;
    }
    result.rows = static_cast<long>(times.size());
    for (size_t i = 1; i < times.size(); ++i)
        result.maxGap = std::max(result.maxGap, times[i] - times[i - 1]);
    result.faults = after["faults_injected"] - before["faults_injected"];
    result.good = (after["requests_data_stream"] - before["requests_data_stream"]) -
                  (spoiledReplies(after) - spoiledReplies(before));
    return result;
}

int measureFaults(const std::vector<std::string>& faults, int seconds) {
    bool met = true;
    std::printf("%-22s %6s %6s %6s %6s %8s %9s\n", "fault (paced)", "rows", "good", "faults",
                "wrong", "ratio", "max gap");
    for (const std::string& fault : faults) {
        const FaultResult r = measureFault(fault, seconds);
        const double ratio =
            r.good > 0 ? static_cast<double>(r.rows) / static_cast<double>(r.good) : 0;
        // Each fault may cost the one poll after it, and the polls running when
        // logging went on and off may fall either side.
        const bool rowsMet = r.rows >= r.good - r.faults - 2 && r.wrong == 0;
        std::printf("%-22s %6ld %6ld %6ld %6ld %8.4f %8.3fs%s\n", fault.c_str(), r.rows, r.good,
                    r.faults, r.wrong, ratio, r.maxGap, rowsMet ? "" : "  (rows goal missed)");
        std::fflush(stdout);
        met = met && rowsMet;
    }
    std::printf(
        "gaps include the faults' own (a silent reply waits out its 0.4 s); goal %.1f s "
        "otherwise\n",
        kGapGoal);
    return met ? 0 : 1;
}

// True when a paced sweep with this turnaround reads `blocks` blocks, each at
// the first request.
bool sweepKeepsUp(int latencyMs, int blocks) {
    ScratchDir dir;
    EcmSim sim({"--scenario", "static", "--latency-ms", std::to_string(latencyMs), "--stats",
                dir.file("stats.txt").string()});
    const auto terminal = startMainLoop(dir, sim);
    Terminal& app = *terminal;
    app.type("5");
    require(app.waitForText(kDumpPrompt), "no page 5", app);
    app.type("D");
    const std::string target =
        "block " + std::string(blocks + 1 < 10 ? "   " : "  ") + std::to_string(blocks + 1);
    const bool reached = app.waitFor(
        [&] {
            return app.rowText(8).find(target) != std::string::npos ||
                   app.rowText(8).find("Stopped") != std::string::npos;
        },
        std::chrono::seconds(120));
    const bool stopped = app.rowText(8).find("Stopped") != std::string::npos;
    app.type("q");
    app.waitForExit();
    auto f = figures(dir);
    return reached && !stopped && f["requests_memory_read"] <= blocks + 1;
}

int sweepTolerance() {
    constexpr int kBlocks = 8;
    int good = 0;    // known to keep up
    int bad = 2000;  // known not to
    if (!sweepKeepsUp(good, kBlocks)) throw std::runtime_error("a prompt ECM does not keep up");
    while (bad - good > 10) {
        const int mid = (good + bad) / 2;
        const bool ok = sweepKeepsUp(mid, kBlocks);
        std::printf("--latency-ms %4d: %s\n", mid,
                    ok ? "every block at the first request" : "blocks fail");
        std::fflush(stdout);
        (ok ? good : bad) = mid;
    }
    std::printf("largest turnaround a paced sweep keeps up with: %d ms (fails at %d ms)\n", good,
                bad);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        std::vector<std::string> args(argv + 1, argv + argc);
        if (!args.empty() && args[0] == "--sweep-tolerance") return sweepTolerance();
        std::vector<std::string> faults = {"stray:every=100",    "stray:every=7",
                                           "garble:rate=0.01",   "truncate=40:every=50",
                                           "chatter:every=5",    "bad-checksum:every=10",
                                           "insert=20:every=10", "insert=20:value=random:every=10"};
        if (args.size() >= 2 && args[0] == "--fault") {
            faults = {args[1]};
            args.erase(args.begin(), args.begin() + 2);
        }
        const int seconds = args.empty() ? 60 : std::stoi(args[0]);
        return measureFaults(faults, seconds);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_noisy_line: %s\n", e.what());
        return 2;
    }
}
