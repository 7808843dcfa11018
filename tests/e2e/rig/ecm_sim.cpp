/*
 * Runs a program as a child process whose standard output and error share one temporary file, and
 * learns from that file which pseudo-terminal it serves. The constructor forks, then polls the
 * file until a complete line yields a path, so a finished object has a usable ptyPath(). Every
 * later question about the child goes through exitStatus_: while it is empty the process still has
 * to be reaped, and once it is set the pid is not signalled or waited for again.
 */
#include "rig/ecm_sim.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>

#include "rig/process.h"

namespace ecm::e2e {

namespace {

// The first word of the line that names an existing file (the pty, or a link
// to it), with any closing punctuation taken off; device paths first.
std::string pathInLine(const std::string& line) {
    // With "/tmp/link -> /dev/pts/5." the link is remembered in found, the arrow is skipped, and
    // "/dev/pts/5" is returned once its full stop is gone.
    std::istringstream words(line);
    std::string word, found;
    while (words >> word) {
        if (!word.starts_with("/")) continue;
        while (word.size() > 1 &&
               std::string_view(".,:;)\"'").find(word.back()) != std::string_view::npos)
            word.pop_back();
        struct stat info {};
        // stat follows links, so a link counts only while its target exists.
        if (stat(word.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) continue;
        if (word.starts_with("/dev/")) return word;
        if (found.empty()) found = word;
    }
    return found;
}

}  // namespace

EcmSim::EcmSim(const std::vector<std::string>& options, const std::filesystem::path& program,
               std::chrono::milliseconds timeout) {
    std::string pattern = "/tmp/ecm-e2e-sim-XXXXXX";
    const int out = mkstemp(pattern.data());
    if (out < 0) throw std::system_error(errno, std::generic_category(), "mkstemp " + pattern);
    outputFile_ = pattern;

    const std::vector<std::string> args = commandFor(program, options);
    // Both vectors are built before the fork, since allocating memory in the child could hang if
    // another thread held the allocator's lock.
    ExecVector argv(args);
    ExecVector envp(childEnvironment({{"ASAN_OPTIONS", childAsanOptions()}}));
    const std::string path = args.front();  // the program, or the emulator that runs it
    program_ = program.string();

    pid_ = fork();
    if (pid_ < 0) {
        // close and unlink may overwrite errno, so it is saved first.
        const int err = errno;
        close(out);
        unlink(outputFile_.c_str());
        throw std::system_error(err, std::generic_category(), "fork");
    }
    if (pid_ == 0) {
        resetSignalsInChild();
        const int nothing = open("/dev/null", O_RDONLY);
        if (nothing < 0 || dup2(nothing, STDIN_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0 ||
            dup2(out, STDERR_FILENO) < 0)
            _exit(126);
        execve(path.c_str(), argv.data(), envp.data());
        dprintf(STDERR_FILENO, "exec %s: %s\n", path.c_str(), strerror(errno));
        // _exit skips the exit handlers and stdio buffers inherited from the parent, which would
        // otherwise run or be flushed twice.
        _exit(127);
    }
    close(out);

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The pty is named on the first line of standard output; notices on
        // standard error (a replay's row count) start "ecmsim:" and may come first.
        const std::string text = output();
        // Only text ended by a newline is examined; a half-written path waits for the next poll,
        // which reads the file again from its start.
        for (std::size_t from = 0, end; (end = text.find('\n', from)) != std::string::npos;
             from = end + 1) {
            const std::string line = text.substr(from, end - from);
            if (line.starts_with("ecmsim:")) continue;
            ptyPath_ = pathInLine(line);
            if (ptyPath_.empty()) fail("its first line names no pseudo-terminal that exists");
            return;
        }
        if (auto status = reapIfEnded(pid_)) {
            // Stored before fail() runs, so that it does not wait for a process already reaped.
            exitStatus_ = status;
            fail("it ended before naming its pty");
        }
        if (std::chrono::steady_clock::now() >= deadline) fail("it named no pty in time");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));  // polling the file
    }
}

// Called from the constructor, whose exception means the destructor will not run; the child and
// the file must therefore be cleaned up here.
void EcmSim::fail(const std::string& why) {
    // A program that is about to give up gets a moment to do so, for its status.
    if (!exitStatus_) exitStatus_ = waitForEnd(pid_, std::chrono::milliseconds(500));
    const std::string ending =
        exitStatus_ ? "it ended with status " + std::to_string(*exitStatus_) : "it was killed";
    // The wording above is fixed before this line, because a successful kill fills exitStatus_
    // too, with 137 (128 + 9).
    if (!exitStatus_) exitStatus_ = killAndReap(pid_);
    const std::string text = output();
    unlink(outputFile_.c_str());
    throw std::runtime_error("simulated ECM " + program_ + ": " + why + " (" + ending +
                             "); it printed:\n" + text);
}

EcmSim::~EcmSim() {
    if (!exitStatus_) stop();
    unlink(outputFile_.c_str());
}

bool EcmSim::running() {
    if (!exitStatus_) exitStatus_ = reapIfEnded(pid_);
    return !exitStatus_;
}

std::optional<int> EcmSim::stop(std::chrono::milliseconds timeout) {
    if (!running()) return exitStatus_;
    // ESRCH is no failure here: the process is already gone, and the wait below deals with it.
    if (::kill(pid_, SIGTERM) != 0 && errno != ESRCH) {
        exitStatus_ = killAndReap(pid_);
        return std::nullopt;
    }
    exitStatus_ = waitForEnd(pid_, timeout);
    if (exitStatus_) return exitStatus_;
    exitStatus_ = killAndReap(pid_);
    return std::nullopt;
}

std::string EcmSim::output() const {
    std::ifstream in(outputFile_, std::ios::binary);
    std::ostringstream text;
    // For an empty file this sets text's fail bit, yet str() still gives an empty string.
    text << in.rdbuf();
    return text.str();
}

}  // namespace ecm::e2e
