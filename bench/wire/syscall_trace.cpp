/*
 * Counts the system calls of a running process by attaching strace to it as a child. The
 * constructor forks strace, sending its table to one file in the given folder and its messages to
 * another. attached() searches the messages for the sign that tracing has begun, and stop()
 * interrupts strace, waits for it and parses the table. stop() can be called once per object;
 * without it the destructor kills the child.
 */
#include "syscall_trace.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "rig/process.h"

namespace ecm::bench {
namespace {

constexpr std::chrono::seconds kStopTimeout{10};

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The table of strace -c: "% time  seconds  usecs/call  calls  [errors]  syscall",
// between dashed rules, ending with the "total" row.
SyscallCounts parseSummary(const std::string& text) {
    SyscallCounts counts;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::vector<std::string> word;
        for (std::string w; words >> w;) word.push_back(w);
        // In "40.00 0.000020 2 10 1 read" the calls are word[3], 10, with or without the errors
        // column, so the name is taken from the end.
        if (word.size() < 5 || word[0].starts_with("%") || word[0].starts_with("-")) continue;
        const std::string& name = word.back();
        char* end = nullptr;
        const long calls = std::strtol(word[3].c_str(), &end, 10);
        if (end == word[3].c_str() || *end != '\0') continue;
        if (name == "total")
            counts.total = calls;
        else
            counts.byCall.emplace_back(name, calls);
    }
    return counts;
}

}  // namespace

std::filesystem::path straceProgram() {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::filesystem::path candidate = std::filesystem::path(folder) / "strace";
        // An empty PATH entry, which a shell takes as the current folder, is passed over.
        if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

SyscallTrace::SyscallTrace(pid_t pid, const std::filesystem::path& folder)
    : summary_(folder / "strace-summary.txt"), messages_(folder / "strace-messages.txt") {
    const std::filesystem::path program = straceProgram();
    if (program.empty()) throw std::runtime_error("strace is not installed");
    e2e::ExecVector argv(
        {program.string(), "-c", "-f", "-p", std::to_string(pid), "-o", summary_.string()});
    e2e::ExecVector envp(e2e::childEnvironment({}));
    // The close-on-exec flag does not carry over to the dup2 copy, so strace keeps only its
    // stderr.
    const int messages = open(messages_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (messages < 0)
        throw std::system_error(errno, std::generic_category(),
                                "cannot create " + messages_.string());
    stracePid_ = fork();
    if (stracePid_ == 0) {
        e2e::resetSignalsInChild();
        if (dup2(messages, STDERR_FILENO) < 0) _exit(127);
        execve(argv.data()[0], argv.data(), envp.data());
        _exit(127);
    }
    // Saved first, since close may overwrite errno.
    const int forkError = errno;
    close(messages);
    if (stracePid_ < 0) throw std::system_error(forkError, std::generic_category(), "fork");
}

SyscallTrace::~SyscallTrace() {
    if (stracePid_ > 0) e2e::killAndReap(stracePid_);
}

// Rereads the file on each call, so a caller can poll it.
bool SyscallTrace::attached() const {
    return readFile(messages_).find(" attached") != std::string::npos;
}

SyscallCounts SyscallTrace::stop() {
    // On SIGINT strace detaches and writes its table; SIGKILL would leave none.
    if (kill(stracePid_, SIGINT) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot stop strace");
    const std::optional<int> status = e2e::waitForEnd(stracePid_, kStopTimeout);
    if (!status) e2e::killAndReap(stracePid_);
    // Keeps the destructor from killing this pid again, even if the check below throws.
    stracePid_ = -1;
    const SyscallCounts counts = parseSummary(readFile(summary_));
    // A missing or empty summary also parses to a total of 0.
    if (counts.total == 0)
        throw std::runtime_error("strace counted nothing (status " +
                                 (status ? std::to_string(*status) : std::string("killed")) +
                                 "): " + readFile(messages_));
    return counts;
}

}  // namespace ecm::bench
