// bench_ecmlog: a 30-minute drive at the line's full rate (11.54 packets a
// second, about 20,500 rows and 21 MB), made by the simulator's engine model
// and written the way ecmlink writes it, with logging switched off and on
// once; then the wall time of `ecmlog summary`, `csv` and `report` (median of
// five runs each), the size of the page, and how long headless Chromium takes
// to draw it (the page's own mark, from the start of loading; median of three).
//
//   bench_ecmlog [--minutes 30] [--keep FOLDER]
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "engine_model.h"
#include "log_writer.h"
#include "program_run.h"

namespace {

namespace fs = std::filesystem;
using namespace ecm::ecmlog::testing;

constexpr double kPacketSeconds = 1 / 11.54;  // the line's full rate at 8192 baud

std::string synthesiseDrive(double minutes, std::size_t& rows) {
    LogWriter writer(shippedDefinitions(), true, "2026-05-01", "09:30:00");
    ecm::sim::EngineState engine = ecm::sim::startEngine(ecm::sim::Scenario::Drive);
    const double end = 7 + minutes * 60;
    const double offAt = 7 + minutes * 30, onAt = offAt + 20;  // 20 s with logging off midway
    bool on = false;
    rows = 0;
    for (double t = 6; t < end; t += kPacketSeconds) {
        ecm::sim::advanceEngine(engine, kPacketSeconds);
        const auto bytes = ecm::sim::encodeEngine(engine);
        Packet packet{};
        std::copy(bytes.begin(), bytes.begin() + 63, packet.begin());
        const bool wanted = t >= 7 && (t < offAt || t >= onAt);
        if (wanted && !on) writer.loggingOn();
        if (!wanted && on) writer.loggingOff();
        on = wanted;
        writer.packet(static_cast<float>(t), packet);
        if (on) ++rows;
    }
    writer.loggingOff();
    return writer.text();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double timedRun(const std::vector<std::string>& argv, int runs) {
    std::vector<double> seconds;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const auto result = runProgram(argv);
        seconds.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (result.status != 0) {
            std::fprintf(stderr, "%s failed (%d): %s\n", argv[1].c_str(), result.status,
                         result.err.c_str());
            std::exit(1);
        }
    }
    return median(seconds);
}

// Chromium's drawing time for the page, by the mark the page sets; -1 when unavailable.
double pageDrawMs(const std::string& page, const fs::path& folder, int runs) {
    std::string chromium;
    for (const char* name : {"chromium", "chromium-browser"})
        if (chromium.empty()) chromium = findOnPath(name);
    if (chromium.empty()) return -1;
    std::vector<double> marks;
    for (int i = 0; i < runs; ++i) {
        const fs::path profile = folder / ("profile-" + std::to_string(i));
        fs::create_directories(profile);
        std::vector<std::string> argv = {chromium,
                                         "--headless",
                                         "--disable-gpu",
                                         "--disable-quic",
                                         "--no-first-run",
                                         "--disable-background-networking",
                                         "--disable-component-update",
                                         "--disable-sync",
                                         "--user-data-dir=" + profile.string(),
                                         "--window-size=1280,2600",
                                         "--virtual-time-budget=30000",
                                         "--dump-dom",
                                         "file://" + page};
        if (geteuid() == 0) argv.insert(argv.begin() + 1, "--no-sandbox");
        const auto result = runProgram(argv, folder.string(), std::chrono::seconds(120));
        std::smatch mark;
        if (!std::regex_search(result.out, mark, std::regex("data-draw-ms=\"(\\d+)\""))) return -1;
        marks.push_back(std::stod(mark[1].str()));
        fs::remove_all(profile);
    }
    return median(marks);
}

}  // namespace

int main(int argc, char** argv) {
    double minutes = 30;
    std::string keep;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--minutes")
            minutes = std::atof(argv[i + 1]);
        else if (name == "--keep")
            keep = argv[i + 1];
    }
    if (minutes <= 0 || argc % 2 == 0) {
        std::fprintf(stderr, "usage: bench_ecmlog [--minutes 30] [--keep FOLDER]\n");
        return 2;
    }
    fs::path folder = keep;
    if (folder.empty()) {
        std::string pattern = (fs::temp_directory_path() / "bench-ecmlog-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) return 1;
        folder = pattern;
    }
    fs::create_directories(folder);
    const fs::path log = folder / "ECMLOG.CSV", csv = folder / "tidy.csv",
                   html = folder / "drive.html";

    std::size_t rows = 0;
    { std::ofstream(log, std::ios::binary) << synthesiseDrive(minutes, rows); }
    std::printf("drive: %.0f minutes, %zu rows, %.1f MB\n", minutes, rows,
                fs::file_size(log) / 1e6);
    const double summary = timedRun({ECMLOG_PATH, "summary", log.string()}, 5);
    const double tidy = timedRun({ECMLOG_PATH, "csv", log.string(), "-o", csv.string()}, 5);
    const double report = timedRun({ECMLOG_PATH, "report", log.string(), "-o", html.string()}, 5);
    std::printf("summary  %.3f s   (goal < 0.5 s)\n", summary);
    std::printf("csv      %.3f s   (goal < 0.5 s), %.1f MB\n", tidy, fs::file_size(csv) / 1e6);
    std::printf("report   %.3f s   (goal < 1 s)\n", report);
    std::printf("page     %.2f MB  (goal < 5 MB)\n", fs::file_size(html) / 1e6);
    const double drawn = pageDrawMs(html.string(), folder, 3);
    if (drawn < 0)
        std::printf("drawn    not measured (no chromium, or the page set no mark)\n");
    else
        std::printf("drawn    %.0f ms in headless Chromium (goal < 2000 ms)\n", drawn);
    if (keep.empty()) fs::remove_all(folder);
    return 0;
}
