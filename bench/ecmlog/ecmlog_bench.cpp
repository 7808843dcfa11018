// bench_ecmlog: drives of 30 minutes, 4 hours and 24 hours at the line's full
// rate (11.54 packets a second), made by the simulator's engine model and
// written the way ecmlink writes them, with logging switched off for 20 s
// midway; then, for each, the wall time, the rate it read the log at and the
// peak resident memory of `ecmlog summary`, `csv` and `report` (every run,
// three by default) on one thread and on every core (ECMLOG_THREADS), beside
// DuckDB's CSV reader on the same file (duckdb_read.js, where @duckdb/node-api
// is installed in the build folder: npm install --prefix BUILD/duckdb
// @duckdb/node-api); the size of the page, and in headless Chromium
// (page_in_browser.js) how long it takes to be ready from the start of
// loading, its JS heap, and a zoom to one minute (time, and whether the chart
// shows every row). The same seed gives the same logs, so two builds are
// measured on the same bytes, and with --compare OTHER every output of this
// ecmlog (one thread and all) is held byte for byte against OTHER's. With
// --keep the logs and pages stay in that folder (30min.csv, 30min.html, ...).
//
//   bench_ecmlog [--minutes 30,240,1440] [--runs 3] [--ecmlog PATH] [--compare PATH]
//                [--draw-timeout 120] [--keep FOLDER]
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine_model.h"
#include "log_writer.h"
#include "program_run.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace ecm::ecmlog::testing;

constexpr double kPacketSeconds = 1 / 11.54;  // the line's full rate at 8192 baud

std::size_t synthesiseDrive(double minutes, const fs::path& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    LogWriter writer(shippedDefinitions(), true, "2026-05-01", "09:30:00");
    ecm::sim::EngineState engine = ecm::sim::startEngine(ecm::sim::Scenario::Drive);
    const double end = 7 + minutes * 60;
    const double offAt = 7 + minutes * 30, onAt = offAt + 20;  // 20 s with logging off midway
    bool on = false;
    std::size_t rows = 0;
    // Whole packets counted, not seconds added up: a day's sum of 1/11.54 drifts.
    for (long packet = 0;; ++packet) {
        const double t = 6 + static_cast<double>(packet) * kPacketSeconds;
        if (t >= end) break;
        ecm::sim::advanceEngine(engine, kPacketSeconds);
        const auto bytes = ecm::sim::encodeEngine(engine);
        Packet data{};
        std::copy(bytes.begin(), bytes.begin() + 63, data.begin());
        const bool wanted = t >= 7 && (t < offAt || t >= onAt);
        if (wanted && !on) writer.loggingOn();
        if (!wanted && on) writer.loggingOff();
        on = wanted;
        writer.packet(static_cast<float>(t), data);
        if (on) ++rows;
        if (packet % 4096 == 0) out << writer.takeText();
    }
    writer.loggingOff();
    out << writer.takeText();
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
    return rows;
}

// One run of the program, its output to /dev/null, timed, with the peak
// resident memory the kernel counted for it (this child only, by its pid).
// Called in a fresh helper process (measuredRun): a child spawned by a
// process shares its memory until it calls exec, and the kernel counts the
// larger of the two in the child's peak, so it is spawned from something small.
int measureHere(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[0]);
        return 1;
    }
    int status = 0;
    struct rusage usage {};
    while (wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            std::perror("wait4");
            return 1;
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s %s failed\n", args[0].c_str(), args[1].c_str());
        return 1;
    }
    std::printf("%.6f %ld\n", seconds, usage.ru_maxrss);  // kilobytes on Linux
    return 0;
}

struct Run {
    double seconds = 0;
    double peakMiB = 0;
};

Run measuredRun(const std::string& self, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {self, "--measure"};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto result = runProgram(argv, "", std::chrono::seconds(600));
    Run run;
    long kilobytes = 0;
    if (result.status != 0 ||
        std::sscanf(result.out.c_str(), "%lf %ld", &run.seconds, &kilobytes) != 2) {
        std::fprintf(stderr, "%s", result.err.c_str());
        std::exit(1);
    }
    run.peakMiB = static_cast<double>(kilobytes) / 1024;
    return run;
}

// "0.31 0.33 s (2900-3090 MB/s), peak 36 37 MiB": each run, and the range of
// rates at which the runs read `megabytes` of log.
std::string runsText(const std::vector<Run>& runs, double megabytes) {
    std::string seconds, memory;
    double slowest = 0, fastest = 0;
    for (const Run& run : runs) {
        char text[64];
        std::snprintf(text, sizeof text, "%s%.2f", seconds.empty() ? "" : " ", run.seconds);
        seconds += text;
        std::snprintf(text, sizeof text, "%s%.0f", memory.empty() ? "" : " ", run.peakMiB);
        memory += text;
        const double rate = megabytes / run.seconds;
        slowest = slowest == 0 ? rate : std::min(slowest, rate);
        fastest = std::max(fastest, rate);
    }
    char rates[64];
    std::snprintf(rates, sizeof rates, " s (%.0f-%.0f MB/s), peak ", slowest, fastest);
    return seconds + rates + memory + " MiB";
}

// DuckDB's CSV reader on the log (duckdb_read.js), `runs` times on `threads`:
// its seconds and rates, or why it was not measured.
std::string duckdbText(const fs::path& log, int threads, int runs, double megabytes) {
    std::string node;
    for (const char* name : {"node", "nodejs"})
        if (node.empty()) node = findOnPath(name);
    const fs::path modules = ECMLOG_DUCKDB_MODULES;
    if (node.empty() || !fs::exists(modules / "@duckdb" / "node-api"))
        return "not measured (no node, or @duckdb/node-api not in " + modules.string() + ")";
    setenv("NODE_PATH", modules.c_str(), 1);
    std::string seconds;
    double slowest = 0, fastest = 0;
    for (int i = 0; i < runs; ++i) {
        const auto result = runProgram({node, ECMLOG_SOURCE_DIR "/bench/ecmlog/duckdb_read.js",
                                        log.string(), std::to_string(threads)},
                                       "", std::chrono::seconds(600));
        double took = 0;
        if (result.status != 0 || std::sscanf(result.out.c_str(), "{\"seconds\":%lf", &took) != 1)
            return "not measured (" + result.err.substr(0, result.err.find('\n')) + ")";
        char text[32];
        std::snprintf(text, sizeof text, "%s%.2f", seconds.empty() ? "" : " ", took);
        seconds += text;
        slowest = slowest == 0 ? megabytes / took : std::min(slowest, megabytes / took);
        fastest = std::max(fastest, megabytes / took);
    }
    char rates[64];
    std::snprintf(rates, sizeof rates, " s (%.0f-%.0f MB/s)", slowest, fastest);
    return seconds + rates;
}

// The page in headless Chromium, driven by page_in_browser.js: one line of
// JSON, or empty when node, its browser driver or chromium is missing.
std::string pageInBrowser(const std::string& page, int timeoutSeconds) {
    std::string node, chromium;
    for (const char* name : {"node", "nodejs"})
        if (node.empty()) node = findOnPath(name);
    for (const char* name : {"chromium", "chromium-browser"})
        if (chromium.empty()) chromium = findOnPath(name);
    if (node.empty() || chromium.empty() || std::string(ECMLOG_NODE_MODULES).empty()) return {};
    setenv("NODE_PATH", ECMLOG_NODE_MODULES, 1);
    setenv("ECM_CHROMIUM", chromium.c_str(), 1);
    const auto result =
        runProgram({node, ECMLOG_SOURCE_DIR "/bench/ecmlog/page_in_browser.js", page}, "",
                   std::chrono::seconds(timeoutSeconds));
    if (result.status != 0) {
        std::fprintf(stderr, "%s", result.err.c_str());
        return {};
    }
    return result.out.substr(0, result.out.find('\n'));
}

// A number from the page's line of JSON.
double figure(const std::string& json, const std::string& name) {
    std::smatch match;
    if (!std::regex_search(json, match, std::regex("\"" + name + "\":([-0-9.e+]+|true|false)")))
        return -1;
    if (match[1] == "true") return 1;
    if (match[1] == "false") return 0;
    return std::stod(match[1].str());
}

struct BenchSetup {
    int runs = 3, drawTimeout = 120;
    std::string ecmlog, self;
    std::string compare;  // another ecmlog, whose outputs this one's must equal
    fs::path folder;
    bool keepFiles = false;  // the logs and pages stay in the folder, named by their minutes
};

// Every output of the command, one run, as bytes: the terminal's for summary,
// the file's for csv and report.
std::vector<std::string> outputsOf(const std::string& ecmlog, const fs::path& log,
                                   const fs::path& folder) {
    std::vector<std::string> outputs;
    const fs::path csv = folder / "compared.csv", html = folder / "compared.html";
    const auto run = [&](const std::vector<std::string>& argv) {
        const auto result = runProgram(argv, "", std::chrono::seconds(600));
        if (result.status != 0) std::fprintf(stderr, "%s", result.err.c_str());
        return result.out;
    };
    const auto contents = [](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    outputs.push_back(run({ecmlog, "summary", log.string()}));
    run({ecmlog, "csv", log.string(), "-o", csv.string()});
    outputs.push_back(contents(csv));
    run({ecmlog, "report", log.string(), "-o", html.string()});
    outputs.push_back(contents(html));
    fs::remove(csv);
    fs::remove(html);
    return outputs;
}

// This ecmlog's outputs on one thread and on every core against the other
// build's, byte for byte.
void compareOutputs(const fs::path& log, const BenchSetup& setup) {
    const std::vector<std::string> theirs = outputsOf(setup.compare, log, setup.folder);
    for (const char* threads : {"1", ""}) {
        setenv("ECMLOG_THREADS", threads, 1);
        const std::vector<std::string> ours = outputsOf(setup.ecmlog, log, setup.folder);
        std::string verdict;
        const char* names[] = {"summary", "csv", "report"};
        for (std::size_t o = 0; o < ours.size(); ++o)
            verdict += std::string(o > 0 ? ", " : "") + names[o] +
                       (ours[o] == theirs[o] && !ours[o].empty() ? " same" : " DIFFERENT");
        std::printf("  against %s, %s: %s\n", setup.compare.c_str(),
                    *threads != 0 ? "one thread" : "every core", verdict.c_str());
    }
    unsetenv("ECMLOG_THREADS");
}

void benchDrive(double minutes, const BenchSetup& setup) {
    const int runs = setup.runs, drawTimeout = setup.drawTimeout;
    const std::string &ecmlog = setup.ecmlog, &self = setup.self;
    const fs::path& folder = setup.folder;
    const std::string name = std::to_string(static_cast<long>(minutes)) + "min";
    const fs::path log = folder / (name + ".csv"), csv = folder / (name + "-tidy.csv"),
                   html = folder / (name + ".html");
    const std::size_t rows = synthesiseDrive(minutes, log);
    std::printf("drive: %.0f minutes, %zu rows, %.1f MB\n", minutes, rows,
                static_cast<double>(fs::file_size(log)) / 1e6);
    const double megabytes = static_cast<double>(fs::file_size(log)) / 1e6;
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    for (const int threads : {1, cores}) {
        setenv("ECMLOG_THREADS", std::to_string(threads).c_str(), 1);
        std::vector<Run> summary, tidy, report;
        for (int i = 0; i < runs; ++i) {
            summary.push_back(measuredRun(self, {ecmlog, "summary", log.string()}));
            tidy.push_back(measuredRun(self, {ecmlog, "csv", log.string(), "-o", csv.string()}));
            report.push_back(
                measuredRun(self, {ecmlog, "report", log.string(), "-o", html.string()}));
        }
        std::printf("  %d thread%s\n", threads, threads == 1 ? "" : "s");
        std::printf("    summary  %s\n", runsText(summary, megabytes).c_str());
        std::printf("    csv      %s\n", runsText(tidy, megabytes).c_str());
        std::printf("    report   %s\n", runsText(report, megabytes).c_str());
        std::printf("    DuckDB   %s\n", duckdbText(log, threads, runs, megabytes).c_str());
        std::fflush(stdout);
    }
    unsetenv("ECMLOG_THREADS");
    if (!setup.compare.empty()) compareOutputs(log, setup);
    std::printf("  page     %.2f MB\n", static_cast<double>(fs::file_size(html)) / 1e6);
    std::string ready, heap, zoom;
    for (int i = 0; i < runs; ++i) {
        const std::string json = pageInBrowser(html.string(), drawTimeout);
        if (json.empty()) {
            ready =
                "not measured (no node, puppeteer-core or chromium, or no page within the timeout)";
            break;
        }
        char text[160];
        std::snprintf(text, sizeof text, "%s%.0f", ready.empty() ? "" : " ",
                      figure(json, "readyMs"));
        ready += text;
        std::snprintf(text, sizeof text, "%s%.0f (columns %.0f)", heap.empty() ? "" : ", ",
                      figure(json, "heapMB"), figure(json, "unpackedMB"));
        heap += text;
        std::snprintf(text, sizeof text, "%s%.0f ms to %.0f rows%s, heap %.0f MB",
                      zoom.empty() ? "" : "; ", figure(json, "zoomMs"), figure(json, "minuteRows"),
                      figure(json, "exact") == 1 ? ", every row" : ", NOT every row",
                      figure(json, "heapAfterZoomMB"));
        zoom += text;
    }
    std::printf("  ready    %s%s\n", ready.c_str(),
                heap.empty() ? "" : " ms from the start of loading");
    if (!heap.empty()) {
        std::printf("  JS heap  %s MB\n", heap.c_str());
        std::printf("  a minute %s\n", zoom.c_str());
    }
    std::fflush(stdout);
    if (setup.keepFiles) return;
    fs::remove(log);
    fs::remove(csv);
    fs::remove(html);
}

std::vector<double> minutesList(const std::string& text) {
    std::vector<double> minutes;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');) minutes.push_back(std::atof(item.c_str()));
    return minutes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::string(argv[1]) == "--measure")
        return measureHere(std::vector<std::string>(argv + 2, argv + argc));
    const std::string self = fs::canonical("/proc/self/exe").string();
    std::vector<double> minutes = {30, 240, 1440};
    int runs = 3, drawTimeout = 120;
    std::string keep, compare, ecmlog = ECMLOG_PATH;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--minutes")
            minutes = minutesList(argv[i + 1]);
        else if (name == "--runs")
            runs = std::atoi(argv[i + 1]);
        else if (name == "--draw-timeout")
            drawTimeout = std::atoi(argv[i + 1]);
        else if (name == "--ecmlog")
            ecmlog = argv[i + 1];
        else if (name == "--compare")
            compare = argv[i + 1];
        else if (name == "--keep")
            keep = argv[i + 1];
    }
    const bool badMinutes = minutes.empty() || std::any_of(minutes.begin(), minutes.end(),
                                                           [](double m) { return !(m > 0); });
    if (badMinutes || runs < 1 || drawTimeout < 1 || argc % 2 == 0) {
        std::fprintf(stderr,
                     "usage: bench_ecmlog [--minutes 30,240,1440] [--runs 3] [--ecmlog PATH] "
                     "[--compare PATH] [--draw-timeout 120] [--keep FOLDER]\n");
        return 2;
    }
    fs::path folder = keep;
    if (folder.empty()) {
        std::string pattern = (fs::temp_directory_path() / "bench-ecmlog-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) return 1;
        folder = pattern;
    }
    fs::create_directories(folder);
    std::printf("ecmlog: %s, %d runs each\n", ecmlog.c_str(), runs);
    const BenchSetup setup{runs, drawTimeout, ecmlog, self, compare, folder, !keep.empty()};
    for (const double m : minutes) benchDrive(m, setup);
    if (keep.empty()) fs::remove_all(folder);
    return 0;
}
