// Small pieces shared by the rig's two kinds of child process (a program in a
// pseudo-terminal, the simulated ECM): argument and environment vectors built
// before fork, a clean signal state in the child, exit statuses as numbers.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ecm::e2e {

using EnvVars = std::vector<std::pair<std::string, std::string>>;

// NUL-terminated char* vectors over owned strings, ready for execve. Built in
// the parent so that the child does nothing but system calls before exec.
class ExecVector {
  public:
    explicit ExecVector(std::vector<std::string> items);
    char* const* data() { return pointers_.data(); }

  private:
    std::vector<std::string> items_;
    std::vector<char*> pointers_;
};

// This process's environment with the names in `overrides` replaced (an empty
// value still sets the name) and the names in `removed` left out.
std::vector<std::string> childEnvironment(const EnvVars& overrides,
                                          const std::vector<std::string>& removed = {});

// For the child, between fork and exec: default dispositions, nothing blocked.
void resetSignalsInChild();

// Shell convention: the exit code, or 128 + signal number.
int exitStatusCode(int waitStatus);

// Reaps `pid` if it has ended. Returns its status code once it has.
std::optional<int> reapIfEnded(pid_t pid);

// Waits (polling, bounded) for `pid` to end and reaps it.
std::optional<int> waitForEnd(pid_t pid, std::chrono::milliseconds timeout);

// Sends SIGKILL and reaps; for clean-up paths.
int killAndReap(pid_t pid);

}  // namespace ecm::e2e
