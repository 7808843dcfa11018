// The headless logger (ecmlink --log-drives) beside the interactive program
// with logging on (80x25 pages in a terminal), each against its own paced
// simulator, in alternating rounds: rows a second into the log over a window,
// and the CPU ecmlink spent in it (its own process clock, all threads).
//   bench_drive_rate [ROUNDS [SECONDS]]     default 3 rounds of 20 s each
// The goal: the same rate within noise, less CPU without the screen.
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "rig/background_program.h"
#include "rig/ecm_sim.h"
#include "rig/ecmlink_session.h"
#include "rig/programs.h"
#include "rig/scratch_dir.h"
#include "rig/terminal.h"

namespace {

using namespace ecm::e2e;
namespace fs = std::filesystem;

double cpuSeconds(pid_t pid) {
    clockid_t clock{};
    timespec t{};
    if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &t) != 0) return -1;
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

long rowsIn(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    long lines = 0;
    for (std::size_t at = s.find("\r\n"); at != std::string::npos; at = s.find("\r\n", at + 2))
        ++lines;
    return std::max(0L, lines - 2);
}

struct Figures {
    double rowsPerSecond = 0;
    double cpuPercent = 0;
};

// Rows and CPU over `seconds` of a program already logging into `file`;
// `wait` passes the time (a terminal takes in the program's output meanwhile,
// as a user's would, so the program never waits for it).
Figures measure(pid_t pid, const std::function<fs::path()>& file, double seconds,
                const std::function<void(std::chrono::milliseconds)>& wait) {
    const auto start = std::chrono::steady_clock::now();
    const long rows0 = rowsIn(file());
    const double cpu0 = cpuSeconds(pid);
    wait(std::chrono::milliseconds(static_cast<long>(seconds * 1000)));
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {static_cast<double>(rowsIn(file()) - rows0) / wall,
            100 * (cpuSeconds(pid) - cpu0) / wall};
}

bool waitUntil(const std::function<bool()>& done) {
    return BackgroundProgram::waitFor(done, std::chrono::seconds(20));
}

std::optional<Figures> interactiveRound(double seconds) {
    ScratchDir dir;
    EcmSim sim({});
    Terminal app(ecmlinkOptions(dir, sim.ptyPath()));
    if (!answerPrompt(app) || !enterPages(app)) return std::nullopt;
    app.type("L");
    const fs::path log = dir.file("ECMLOG.CSV");
    if (!app.waitFor([&] { return rowsIn(log) >= 10; })) return std::nullopt;
    const Figures f = measure(
        app.pid(), [&] { return log; }, seconds,
        [&](std::chrono::milliseconds window) {
            static_cast<void>(app.waitFor([] { return false; }, window));  // only waits: never true
        });
    app.type("q");
    static_cast<void>(app.waitForExit());  // the figures are taken: how it ends is no matter
    return f;
}

std::optional<Figures> headlessRound(double seconds) {
    ScratchDir dir;
    fs::create_directory(dir.file("drives"));
    EcmSim sim({});
    BackgroundProgram logger(commandFor(ecmlinkPath(), {"--log-drives", "drives"}),
                             {{"ECM_PORT", sim.ptyPath()}}, dir.path());
    const auto drive = [&] {
        for (const auto& entry : fs::directory_iterator(dir.file("drives"))) return entry.path();
        return fs::path();
    };
    if (!waitUntil([&] { return !drive().empty() && rowsIn(drive()) >= 10; })) return std::nullopt;
    const Figures f = measure(logger.pid(), drive, seconds, [](std::chrono::milliseconds window) {
        std::this_thread::sleep_for(window);
    });
    logger.signal(SIGTERM);
    static_cast<void>(logger.waitForExit());  // the figures are taken: how it ends is no matter
    return f;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 20;
    std::vector<double> rate[2];
    std::vector<double> cpu[2];
    const char* names[2] = {"interactive, logging on", "headless --log-drives"};
    for (int r = 0; r < rounds; ++r) {
        for (int mode = 0; mode < 2; ++mode) {
            const std::optional<Figures> f =
                mode == 0 ? interactiveRound(seconds) : headlessRound(seconds);
            if (!f) {
                std::fprintf(stderr, "bench_drive_rate: round %d of %s did not start\n", r + 1,
                             names[mode]);
                return 1;
            }
            rate[mode].push_back(f->rowsPerSecond);
            cpu[mode].push_back(f->cpuPercent);
            std::printf("round %d  %-24s %6.2f rows/s  %5.2f %% CPU\n", r + 1, names[mode],
                        f->rowsPerSecond, f->cpuPercent);
            std::fflush(stdout);
        }
    }
    for (int mode = 0; mode < 2; ++mode)
        std::printf("median   %-24s %6.2f rows/s  %5.2f %% CPU\n", names[mode], median(rate[mode]),
                    median(cpu[mode]));
    return 0;
}
