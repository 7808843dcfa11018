// bench_log_sync: appends log-sized rows (about 1,000 bytes, 213 fields) to an
// output file, first at the poll loop's pace (12 rows/s) and then flat out, and
// prints the time each append took and how many commits (fdatasync) ran. The
// appends must not wait for the commits: p99 stays far below a millisecond.
//
//   bench_log_sync [--seconds 20] [--rate 12] [--count 100000] [--dir FOLDER]
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/linux/files.h"

namespace {

// With the defaults the paced run writes 20 x 12 = 240 rows and the flat-out run 100,000. An empty
// folder makes main() create a temporary one.
struct Options {
    double seconds = 20;
    double rate = 12;
    int count = 100000;
    std::string folder;
};

// Reads name and value pairs two at a time; false on an unknown name, and main() then prints the
// usage.
bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const char* value = argv[i + 1];
        if (name == "--seconds") {
            options.seconds = std::atof(value);
        } else if (name == "--rate") {
            options.rate = std::atof(value);
        } else if (name == "--count") {
            options.count = std::atoi(value);
        } else if (name == "--dir") {
            options.folder = value;
        } else {
            return false;
        }
    }
    // argc counts the program name, so complete pairs leave it odd; a lone "--rate" gives 2 and is
    // refused. atof and atoi give 0 for text that is no number, which the positive checks refuse
    // too.
    return argc % 2 == 1 && options.seconds > 0 && options.rate > 0 && options.count > 0;
}

// A row as the log writes it: elapsed seconds, 63 raw bytes, 128 flag bits and
// 21 derived values, comma-separated, CR LF at the end.
std::string logRow(int number) {
    std::string row = std::to_string(number / 12) + "." + std::to_string(number % 100) + ",";
    for (int raw = 1; raw <= 63; ++raw)
        row += " " + std::to_string((raw * 37 + number) % 256) + " ,";
    for (int bit = 0; bit < 128; ++bit) row += ((bit + number) % 3 == 0) ? " 1 ," : " 0 ,";
    for (int derived = 64; derived <= 84; ++derived) {
        // to_string writes six decimals and substr keeps eight characters: field 64 of row 0 is
        // 87.680000, cut to 87.68000.
        row += std::to_string(derived * 1.37 + number * 0.01).substr(0, 8);
        // The last field takes the line end instead of a comma, which makes 1 + 63 + 128 + 21 =
        // 213 fields.
        row += derived < 84 ? "," : "\r\n";
    }
    return row;
}

// run() only appends and adds to the lists and the byte count, so each run needs a fresh one.
struct Figures {
    std::vector<double> appendMicros;
    std::vector<double> syncMicros;  // filled by the committer thread until close()
    std::uint64_t syncsWhileRunning = 0;
    std::uint64_t syncsWithClose = 0;
    double runSeconds = 0;
    std::size_t bytes = 0;
};

double micros(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

// The deadline is absolute: one already past returns at once, so a late loop catches up.
void sleepUntil(const timespec& when) {
    // EINTR: go on a little early; the pacing is a target, not a measurement.
    const int result = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &when, nullptr);
    static_cast<void>(result);
}

// Carries whole seconds out of the nanoseconds, because clock_nanosleep refuses a tv_nsec of a
// second or more. 5 s 900,000,000 ns plus 0.25 s gives 6 s 150,000,000 ns.
timespec after(const timespec& start, double seconds) {
    timespec t = start;
    const long long nanos = static_cast<long long>(seconds * 1e9) + t.tv_nsec;
    t.tv_sec += static_cast<time_t>(nanos / 1'000'000'000LL);
    t.tv_nsec = static_cast<long>(nanos % 1'000'000'000LL);
    return t;
}

// rate <= 0: flat out.
bool run(const std::string& name, int rows, double rate, Figures& figures) {
    // The commits are timed too, to show what the appends do not wait for.
    std::mutex syncMutex;
    // The time is taken before the lock, so waiting for the mutex is not counted as commit time.
    // The status goes back to the caller unchanged.
    auto timedSync = [&](int fd) {
        const auto t0 = std::chrono::steady_clock::now();
        ecm::Status synced = ecm::posix::dataSync(fd);
        const double took = micros(std::chrono::steady_clock::now() - t0);
        std::lock_guard<std::mutex> lock(syncMutex);
        figures.syncMicros.push_back(took);
        return synced;
    };
    // The callback refers to figures and syncMutex, so the mutex is declared before files and is
    // destroyed after it.
    ecm::posix::PosixFileSystem files(ecm::posix::monotonicSeconds, timedSync);
    auto created = files.create(name);
    if (!created) {
        std::fprintf(stderr, "%s\n", created.problem().c_str());
        return false;
    }
    // An unchecked cast, right only while create() returns a PosixOutputFile; created owns the
    // file and must outlive this reference.
    auto& file = static_cast<ecm::posix::PosixOutputFile&>(**created);
    timespec start{};
    if (clock_gettime(CLOCK_MONOTONIC, &start) != 0) return false;
    const auto began = std::chrono::steady_clock::now();
    for (int number = 0; number < rows; ++number) {
        // Each deadline counts from the start, not from the previous row, so delays do not add up:
        // at 12 rows/s row 18 is due at 1.5 s.
        if (rate > 0) sleepUntil(after(start, number / rate));
        // Built before the clock is read, so formatting counts in runSeconds but not in the append
        // time.
        const std::string row = logRow(number);
        const auto t0 = std::chrono::steady_clock::now();
        const ecm::Status appended = file.append(row);
        figures.appendMicros.push_back(micros(std::chrono::steady_clock::now() - t0));
        if (!appended) {
            std::fprintf(stderr, "%s\n", appended.problem().c_str());
            return false;
        }
        figures.bytes += row.size();
    }
    figures.runSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    // Read before close(), so that the second count shows what closing added.
    figures.syncsWhileRunning = file.syncsDone();
    const ecm::Status closed = file.close();
    figures.syncsWithClose = file.syncsDone();
    if (!closed) std::fprintf(stderr, "%s\n", closed.problem().c_str());
    return closed.ok();
}

// Sorts its own copy, leaving the caller's order alone. The list must not be empty, or size() - 1
// wraps around. For 240 values, 0.99 x 239 = 236.61 picks index 236, and 1.0 picks the largest.
double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    const std::size_t index = static_cast<std::size_t>(fraction * (values.size() - 1));
    return values[index];
}

void report(const char* title, const Figures& f) {
    const auto rows = f.appendMicros.size();
    std::printf("%s: %zu rows, %.0f bytes/row, %.2f s\n", title, rows,
                static_cast<double>(f.bytes) / static_cast<double>(rows), f.runSeconds);
    std::printf("  append: median %.1f us, p99 %.1f us, max %.1f us\n",
                percentile(f.appendMicros, 0.5), percentile(f.appendMicros, 0.99),
                percentile(f.appendMicros, 1.0));
    std::printf("  fdatasync calls: %llu while running, %llu with the last one at close\n",
                static_cast<unsigned long long>(f.syncsWhileRunning),
                static_cast<unsigned long long>(f.syncsWithClose));
    // A run may finish without a timed commit, and percentile() needs at least one value.
    if (!f.syncMicros.empty()) {
        std::printf("  fdatasync (in the committer thread): median %.0f us, max %.0f us\n",
                    percentile(f.syncMicros, 0.5), percentile(f.syncMicros, 1.0));
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: bench_log_sync [--seconds S] [--rate R] [--count N] [--dir FOLDER]\n");
        return 2;
    }
    std::string folder = options.folder;
    bool made = false;
    if (folder.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/ecm-bench-XXXXXX";
        // mkdtemp writes the final name over the X's in place, so pattern holds the real folder
        // afterwards.
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            return 1;
        }
        folder = pattern;
        made = true;
    }
    const std::string name = folder + "/ECMLOG.CSV";
    std::printf("log file: %s\n", name.c_str());

    Figures paced, flat;
    const int pacedRows = static_cast<int>(options.seconds * options.rate);
    bool ok = run(name, pacedRows, options.rate, paced);
    if (ok) report("paced (12 rows/s)", paced);
    // Skipped when the paced run failed; it uses the same file name again.
    ok = ok && run(name, options.count, 0, flat);
    if (ok) report("flat out", flat);

    std::error_code ignored;  // a left-over temp folder is harmless
    std::filesystem::remove(name, ignored);
    // Removes only a folder made here, and only after the log, since remove() does not delete a
    // folder with files in it.
    if (made) std::filesystem::remove(folder, ignored);
    return ok ? 0 : 1;
}
