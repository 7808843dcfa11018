/*
 * Starts a program with fork, setsid and execve, both its output streams going to one temporary
 * file. The parent keeps the file's name and the pid; output() opens the file anew at each call,
 * so it can be read while the child is still writing. exitStatus_ ties the methods together: it is
 * filled when the child is reaped, and from then on no method here waits for the pid or signals it
 * again.
 */
#include "rig/background_program.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

namespace ecm::e2e {

BackgroundProgram::BackgroundProgram(std::vector<std::string> argv, const EnvVars& env,
                                     const std::filesystem::path& workDir) {
    std::string pattern = "/tmp/ecm-e2e-bg-XXXXXX";
    const int out = mkstemp(pattern.data());
    if (out < 0) throw std::system_error(errno, std::generic_category(), "mkstemp " + pattern);
    outputFile_ = pattern;
    // Copied before argv is moved from, as execve and its error message still need the path.
    const std::string path = argv.front();
    const std::string dir = workDir.string();
    ExecVector args(std::move(argv));
    ExecVector envp(childEnvironment(env));
    pid_ = fork();
    if (pid_ < 0) {
        // Saved first, because close and unlink may overwrite errno.
        const int err = errno;
        close(out);
        unlink(outputFile_.c_str());
        throw std::system_error(err, std::generic_category(), "fork");
    }
    if (pid_ == 0) {
        resetSignalsInChild();
        const int nothing = open("/dev/null", O_RDONLY);
        // 126 reports a set-up step that failed, 127 below a program that could not be executed,
        // as a shell does.
        if (setsid() < 0 || nothing < 0 || dup2(nothing, STDIN_FILENO) < 0 ||
            dup2(out, STDOUT_FILENO) < 0 || dup2(out, STDERR_FILENO) < 0 || chdir(dir.c_str()) != 0)
            _exit(126);
        execve(path.c_str(), args.data(), envp.data());
        dprintf(STDERR_FILENO, "exec %s: %s\n", path.c_str(), strerror(errno));
        _exit(127);
    }
    close(out);
}

BackgroundProgram::~BackgroundProgram() {
    if (running()) exitStatus_ = killAndReap(pid_);
    unlink(outputFile_.c_str());
}

bool BackgroundProgram::running() {
    // A pid can be reaped once only; afterwards the system may give the number to another process.
    if (!exitStatus_) exitStatus_ = reapIfEnded(pid_);
    return !exitStatus_;
}

void BackgroundProgram::signal(int signal) {
    if (running()) ::kill(pid_, signal);
}

std::optional<int> BackgroundProgram::waitForExit(std::chrono::milliseconds timeout) {
    if (!exitStatus_) exitStatus_ = waitForEnd(pid_, timeout);
    return exitStatus_;
}

std::string BackgroundProgram::output() const {
    std::ifstream in(outputFile_, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool BackgroundProgram::waitFor(const std::function<bool()>& done,
                                std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // polling files
    }
    return true;
}

}  // namespace ecm::e2e
