// The simulated ECM as a child process: started with the given options, its
// standard output and error collected in a file, the path of the pseudo-
// terminal it serves read from its first output line, stopped with SIGTERM.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "rig/programs.h"
#include "rig/terminal.h"

namespace ecm::e2e {

class EcmSim {
  public:
    // Starts `program` (by default build/ecmsim) and waits for the pty path.
    // Throws std::runtime_error, with everything the program printed, when it
    // cannot be started, ends early or prints no path in time.
    explicit EcmSim(const std::vector<std::string>& options,
                    const std::filesystem::path& program = ecmsimPath(),
                    std::chrono::milliseconds timeout = kE2eTimeout);
    ~EcmSim();  // stop() if still running, then removes the output file
    EcmSim(const EcmSim&) = delete;
    EcmSim& operator=(const EcmSim&) = delete;

    const std::string& ptyPath() const { return ptyPath_; }
    pid_t pid() const { return pid_; }
    bool running();
    // SIGTERM, then waits for it to end (SIGKILL after `timeout`) and reaps it.
    // The shell-style exit status, or nullopt when it had to be killed.
    std::optional<int> stop(std::chrono::milliseconds timeout = kE2eTimeout);
    // All it printed so far, standard output and error interleaved.
    std::string output() const;

  private:
    [[noreturn]] void fail(const std::string& why);

    std::string program_;
    std::string outputFile_;
    pid_t pid_ = -1;
    std::optional<int> exitStatus_;
    std::string ptyPath_;
};

}  // namespace ecm::e2e
