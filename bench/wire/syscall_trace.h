// System calls of a running process, counted by strace -c attached to it (all
// its threads) until stop(). strace stops the program at every call, so what
// it slows is measured in a window of its own, never beside a rate.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace ecm::bench {

struct SyscallCounts {
    long total = 0;
    std::vector<std::pair<std::string, long>> byCall;  // as strace lists them: most time first
};

// The strace program in PATH, or empty when it is not installed.
std::filesystem::path straceProgram();

class SyscallTrace {
  public:
    // Starts strace on `pid`; its summary and messages go to files in `folder`.
    // Throws std::runtime_error when it cannot be started.
    SyscallTrace(pid_t pid, const std::filesystem::path& folder);
    ~SyscallTrace();  // a trace still running is killed
    SyscallTrace(const SyscallTrace&) = delete;
    SyscallTrace& operator=(const SyscallTrace&) = delete;

    // Whether strace has said it is attached; never waits.
    bool attached() const;
    // Ends the trace (SIGINT: strace detaches and writes its summary) and reads
    // the counts. Throws std::runtime_error when strace failed or wrote none.
    SyscallCounts stop();

  private:
    std::filesystem::path summary_;
    std::filesystem::path messages_;
    pid_t stracePid_ = -1;
};

}  // namespace ecm::bench
