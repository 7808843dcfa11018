// bench_sim_pacing: starts build/ecmsim (paced), opens its pty and measures
// (a) the output rate over a continuous stream of 16 back-to-back data-stream
// exchanges (1,136 bytes; goal: 8192 baud within 1 %), (b) the time of
// single exchanges, request written to 71st byte read (goal: 71 byte times
// within 2 %, plus the set latency, for the median and nine runs in ten), and
// (c) a bare client's back-to-back exchanges, each request written as the
// last reply byte is read, with and without --stats in alternating rounds
// (goal: the two medians within 0.1 ms, so the stats file costs the line nothing).
// Prints the figures; exit 1 if a goal fails.
// Usage: bench_sim_pacing            (a), (b) and (c) with 3 rounds
//        bench_sim_pacing stats [N]  (c) alone, N rounds (default 6)
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "rig/ecm_sim.h"
#include "rig/scratch_dir.h"

namespace {

constexpr double kByteSeconds = 10.0 / 8192;
constexpr int kWaitMs = 5'000;
const std::array<unsigned char, 4> kRequest{0x80, 0x56, 0x01, 0x29};

double now() {
    timespec ts{};
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) std::perror("clock_gettime");
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The simulator (started and stopped by the end-to-end rig) and its pty,
// opened raw on this side.
struct Sim {
    ecm::e2e::EcmSim process;
    int port = -1;
    explicit Sim(const std::vector<std::string>& args) : process(args) {
        port = open(process.ptyPath().c_str(), O_RDWR | O_NOCTTY);
        termios tio{};
        if (port < 0 || tcgetattr(port, &tio) != 0) return;
        cfmakeraw(&tio);
        if (tcsetattr(port, TCSANOW, &tio) != 0) std::perror("tcsetattr");
    }
    ~Sim() {
        if (port >= 0 && close(port) != 0) std::perror("close");
    }
    Sim(const Sim&) = delete;
    Sim& operator=(const Sim&) = delete;
};

// Reads `count` bytes, noting the time each read returned.
std::vector<double> arrivals(int fd, std::size_t count) {
    std::vector<double> times;
    std::array<unsigned char, 512> buffer{};
    while (times.size() < count) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, kWaitMs) <= 0) break;
        const ssize_t n = read(fd, buffer.data(), std::min(buffer.size(), count - times.size()));
        if (n <= 0) break;
        const double t = now();
        for (ssize_t i = 0; i < n; ++i) times.push_back(t);
    }
    return times;
}

bool writeRequests(int fd, int count) {
    std::vector<unsigned char> bytes;
    for (int i = 0; i < count; ++i) bytes.insert(bytes.end(), kRequest.begin(), kRequest.end());
    return write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

bool measureRate() {
    constexpr int kRequests = 16;
    constexpr std::size_t kBytes = kRequests * 71;
    std::vector<double> t;
    bool written = false;
    {
        Sim sim({"--latency-ms", "0"});
        if (sim.port < 0) return false;
        written = writeRequests(sim.port, kRequests);
        t = arrivals(sim.port, kBytes);
    }
    if (!written || t.size() != kBytes) {
        std::printf("rate: got %zu of %zu bytes\n", t.size(), kBytes);
        return false;
    }
    const double perByte = (t.back() - t.front()) / static_cast<double>(kBytes - 1);
    const double baud = 10 / perByte;
    const double error = (baud - 8192) / 8192 * 100;
    const bool ok = std::fabs(error) < 1.0;
    std::printf(
        "(a) paced stream: %zu bytes in %.2f ms: %.4f ms a byte = %.1f baud (%+.3f %%) %s\n",
        kBytes, (t.back() - t.front()) * 1e3, perByte * 1e3, baud, error, ok ? "ok" : "FAIL");
    return ok;
}

bool measureExchanges(double latencyMs) {
    constexpr int kExchanges = 20;
    char latency[32];
    std::snprintf(latency, sizeof latency, "%g", latencyMs);
    std::vector<double> took;
    Sim sim({"--latency-ms", latency});
    for (int i = 0; i < kExchanges && sim.port >= 0; ++i) {
        // An idle line between exchanges, as the monitor leaves it; nothing
        // should arrive meanwhile.
        pollfd quiet{sim.port, POLLIN, 0};
        if (poll(&quiet, 1, 30) != 0) {
            std::printf("exchange: unexpected bytes between exchanges\n");
            break;
        }
        const double start = now();
        if (!writeRequests(sim.port, 1)) break;
        const std::vector<double> t = arrivals(sim.port, 71);
        if (t.size() != 71) break;
        took.push_back(t.back() - start);
    }
    if (took.size() != kExchanges) {
        std::printf("exchange: only %zu of %d exchanges completed\n", took.size(), kExchanges);
        return false;
    }
    const double expected = 71 * kByteSeconds + latencyMs / 1e3;
    const double tolerance = 0.02 * 71 * kByteSeconds;
    std::vector<double> sorted = took;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    const auto within = std::count_if(
        took.begin(), took.end(), [&](double s) { return std::fabs(s - expected) <= tolerance; });
    // A pty moves bytes through kernel work queues, and a busy machine now and
    // then wakes a reader or the simulator milliseconds late; such a run is
    // shown, but the goal is judged on the median and on nine runs in ten.
    const bool ok = std::fabs(median - expected) <= tolerance && within * 10 >= kExchanges * 9;
    std::printf(
        "(b) exchange, latency %g ms: %d runs, min %.3f median %.3f max %.3f ms, %ld within "
        "%.3f +/- %.3f ms %s\n",
        latencyMs, kExchanges, sorted.front() * 1e3, median * 1e3, sorted.back() * 1e3,
        static_cast<long>(within), expected * 1e3, tolerance * 1e3, ok ? "ok" : "FAIL");
    return ok;
}

double medianOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One round of a bare client: a warm-up exchange, then `count` exchanges back
// to back, each timed from its request written to its 71st byte read. The
// share of the line is the exchanges' byte times over the time they all took.
// With a stats file, it must count them all once the simulator has stopped.
struct Round {
    std::vector<double> took;
    double lineShare = 0;
};

bool backToBack(const std::string& statsPath, int count, Round& round) {
    std::vector<std::string> args{"--latency-ms", "0", "--scenario", "static"};
    if (!statsPath.empty()) {
        std::filesystem::remove(statsPath);  // the last round's file proves nothing
        args.insert(args.end(), {"--stats", statsPath});
    }
    Sim sim(args);
    if (sim.port < 0 || !writeRequests(sim.port, 1) || arrivals(sim.port, 71).size() != 71)
        return false;
    const double first = now();
    double last = first;
    for (int i = 0; i < count; ++i) {
        const double start = now();
        if (!writeRequests(sim.port, 1)) return false;
        const std::vector<double> t = arrivals(sim.port, 71);
        if (t.size() != 71) return false;
        round.took.push_back(t.back() - start);
        last = t.back();
    }
    round.lineShare = count * 71 * kByteSeconds / (last - first);
    if (statsPath.empty()) return true;
    if (sim.process.stop() != 0) return false;
    std::ifstream in(statsPath);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string counted = "replies_sent=" + std::to_string(count + 1) + "\n";
    if (text.find(counted) != std::string::npos) return true;
    std::printf("stats: expected %s in:\n%s", counted.c_str(), text.c_str());
    return false;
}

bool measureStatsCost(int rounds) {
    constexpr int kExchanges = 30;
    const ecm::e2e::ScratchDir dir;
    const std::string statsPath = dir.file("stats.txt").string();
    std::array<std::vector<double>, 2> took;  // without, with --stats
    std::array<std::vector<double>, 2> shares;
    for (int r = 0; r < rounds; ++r) {
        // Alternating which goes first, so a machine that grows busier or
        // quieter over the run favours neither.
        for (int k = 0; k < 2; ++k) {
            const int withStats = (r + k) % 2;
            Round round;
            if (!backToBack(withStats ? statsPath : "", kExchanges, round)) {
                std::printf("(c) round %d %s --stats: an exchange failed\n", r + 1,
                            withStats ? "with" : "without");
                return false;
            }
            std::printf("(c) round %d %-7s --stats: median %.3f ms, %.2f %% of the line\n", r + 1,
                        withStats ? "with" : "without", medianOf(round.took) * 1e3,
                        round.lineShare * 100);
            took[withStats].insert(took[withStats].end(), round.took.begin(), round.took.end());
            shares[withStats].push_back(round.lineShare);
        }
    }
    const auto [lowOff, highOff] = std::minmax_element(shares[0].begin(), shares[0].end());
    const auto [lowOn, highOn] = std::minmax_element(shares[1].begin(), shares[1].end());
    const double cost = medianOf(took[1]) - medianOf(took[0]);
    const bool ok = std::fabs(cost) <= 0.1e-3;
    std::printf(
        "(c) back to back, %d rounds of %d: without --stats median %.3f ms (%.2f-%.2f %% of the "
        "line), with %.3f ms (%.2f-%.2f %%): %+.3f ms %s\n",
        rounds, kExchanges, medianOf(took[0]) * 1e3, *lowOff * 100, *highOff * 100,
        medianOf(took[1]) * 1e3, *lowOn * 100, *highOn * 100, cost * 1e3, ok ? "ok" : "FAIL");
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::string_view(argv[1]) == "stats") {
        const int rounds = argc >= 3 ? std::atoi(argv[2]) : 6;
        if (rounds < 1) {
            std::fprintf(stderr, "usage: bench_sim_pacing [stats [ROUNDS]]\n");
            return 2;
        }
        return measureStatsCost(rounds) ? 0 : 1;
    }
    if (argc != 1) {
        std::fprintf(stderr, "usage: bench_sim_pacing [stats [ROUNDS]]\n");
        return 2;
    }
    bool ok = measureRate();
    ok = measureExchanges(0) && ok;
    ok = measureExchanges(5) && ok;
    ok = measureExchanges(20) && ok;
    ok = measureStatsCost(3) && ok;
    return ok ? 0 : 1;
}
