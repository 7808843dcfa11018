#include "process_figures.h"

#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace ecm::bench {
namespace {

std::string procPath(pid_t pid) {
    return "/proc/" + std::to_string(pid);
}

// The CPU clock the kernel keeps for the whole process; -1 when it cannot be read.
double cpuClockSeconds(pid_t pid) {
    clockid_t clock{};
    if (clock_getcpuclockid(pid, &clock) != 0) return -1;
    timespec ts{};
    if (clock_gettime(clock, &ts) != 0) return -1;
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// utime + stime: fields 14 and 15, counted after the ")" that ends the name.
long statTicks(pid_t pid) {
    std::ifstream in(procPath(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos)
        throw std::runtime_error("cannot read " + procPath(pid) + "/stat");
    std::istringstream fields(text.substr(close + 1));
    std::vector<std::string> field;
    for (std::string word; fields >> word;) field.push_back(word);
    // field[0] is field 3 (the state).
    if (field.size() < 13) throw std::runtime_error("short " + procPath(pid) + "/stat");
    return std::stol(field[11]) + std::stol(field[12]);
}

long threadSwitches(const std::filesystem::path& status) {
    std::ifstream in(status);
    long sum = 0;
    for (std::string line; std::getline(in, line);) {
        for (const char* name : {"voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:"}) {
            if (line.starts_with(name)) sum += std::stol(line.substr(std::strlen(name)));
        }
    }
    return sum;
}

// A thread that ended between two samples takes its switches with it; the
// program's threads (the main loop, the log's committer) live for the whole run.
long contextSwitches(pid_t pid) {
    std::error_code error;
    long sum = 0;
    for (const auto& task : std::filesystem::directory_iterator(procPath(pid) + "/task", error))
        sum += threadSwitches(task.path() / "status");
    if (error)
        throw std::runtime_error("cannot read " + procPath(pid) + "/task: " + error.message());
    return sum;
}

}  // namespace

long clockTicksPerSecond() {
    const long ticks = sysconf(_SC_CLK_TCK);
    return ticks > 0 ? ticks : 100;
}

ProcessFigures sampleProcess(pid_t pid) {
    ProcessFigures figures;
    figures.wallSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    figures.cpuTicks = statTicks(pid);
    figures.cpuSeconds = cpuClockSeconds(pid);
    // Without the CPU clock the ticks are all there is.
    if (figures.cpuSeconds < 0)
        figures.cpuSeconds = static_cast<double>(figures.cpuTicks) / clockTicksPerSecond();
    figures.contextSwitches = contextSwitches(pid);
    return figures;
}

}  // namespace ecm::bench
