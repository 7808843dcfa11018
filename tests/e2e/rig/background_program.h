// A program of this build run as a service runs it: no terminal (standard
// input /dev/null, a session of its own), in a folder of the test's, its
// standard output and error collected in a file the test reads as it goes.
// Ended by the signal the test chooses, by its id; reaped in any case.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "rig/process.h"
#include "rig/terminal.h"

namespace ecm::e2e {

class BackgroundProgram {
  public:
    // `argv` as commandFor gives it. Throws std::runtime_error when it cannot
    // be started.
    BackgroundProgram(std::vector<std::string> argv, const EnvVars& env,
                      const std::filesystem::path& workDir);
    ~BackgroundProgram();  // SIGKILL if still running, then the output file goes
    BackgroundProgram(const BackgroundProgram&) = delete;
    BackgroundProgram& operator=(const BackgroundProgram&) = delete;

    pid_t pid() const { return pid_; }
    bool running();
    // Sends `signal` to it (only while it runs).
    void signal(int signal);
    // Its shell-style exit status once it has ended, or nullopt after `timeout`.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout = kE2eTimeout);
    // Everything it printed so far.
    std::string output() const;
    // Polls (every 20 ms, bounded) until `done` holds; false at the timeout.
    static bool waitFor(const std::function<bool()>& done,
                        std::chrono::milliseconds timeout = kE2eTimeout);

  private:
    std::string outputFile_;
    pid_t pid_ = -1;
    std::optional<int> exitStatus_;
};

}  // namespace ecm::e2e
