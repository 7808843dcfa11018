/*
 * Prepares what a child needs around fork and exec, and collects its status afterwards. The
 * waiting functions share one convention: a status is handed out once, by the call that reaps the
 * process, so the caller must keep it.
 */
#include "rig/process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace ecm::e2e {

ExecVector::ExecVector(std::vector<std::string> items) : items_(std::move(items)) {
    // The pointers aim into items_ itself, so they are taken after the move and items_ must not
    // change afterwards.
    for (auto& item : items_) pointers_.push_back(item.data());
    pointers_.push_back(nullptr);
}

std::vector<std::string> childEnvironment(const EnvVars& overrides,
                                          const std::vector<std::string>& removed) {
    // Overridden names are dropped as well as removed ones, so that the values appended below are
    // not duplicates.
    auto dropped = [&](std::string_view entry) {
        const auto name = entry.substr(0, entry.find('='));
        for (const auto& r : removed)
            if (name == r) return true;
        for (const auto& [key, value] : overrides)
            if (name == key) return true;
        return false;
    };
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        if (!dropped(*e)) env.emplace_back(*e);
    for (const auto& [key, value] : overrides) env.push_back(key + "=" + value);
    return env;
}

void resetSignalsInChild() {
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig == SIGKILL || sig == SIGSTOP) continue;
        // Ignored signals stay ignored across exec, and so does the signal mask; without this
        // reset a child could miss a SIGTERM.
        signal(sig, SIG_DFL);  // fails harmlessly (EINVAL) for the reserved RT signals
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

int exitStatusCode(int waitStatus) {
    if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
    // A process ended by SIGTERM (15) gives 143.
    if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
    return -1;
}

std::optional<int> reapIfEnded(pid_t pid) {
    int status = 0;
    pid_t r;
    do {
        // WNOHANG makes waitpid return 0 while the child is still running, which becomes nullopt
        // below.
        r = waitpid(pid, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == pid) return exitStatusCode(status);
    return std::nullopt;
}

std::optional<int> waitForEnd(pid_t pid, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Looked at before the deadline, so even a zero timeout checks once.
        if (auto status = reapIfEnded(pid)) return status;
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // polling, not pacing
    }
}

int killAndReap(pid_t pid) {
    if (::kill(pid, SIGKILL) != 0 && errno != ESRCH) return -1;
    int status = 0;
    pid_t r;
    do {
        r = waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    return r == pid ? exitStatusCode(status) : -1;
}

}  // namespace ecm::e2e
