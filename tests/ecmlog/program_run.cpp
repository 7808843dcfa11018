/*
 * Starts a child process with its output and error sent to temporary files, polls until it exits
 * or overruns, then reads the files back and deletes them. Files, unlike pipes, cannot fill up and
 * stall a child while the parent is only waiting.
 */
#include "program_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace ecm::ecmlog::testing {

namespace {

std::string readAndRemove(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    std::filesystem::remove(path);
    return text.str();
}

std::string temporaryFile(const char* tag) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string("ecmlog-") + tag + "-XXXXXX"))
            .string();
    // mkstemp writes the chosen name into pattern and creates the file, which is why the child can
    // open it without O_CREAT.
    const int fd = mkstemp(pattern.data());
    if (fd < 0) throw std::runtime_error("mkstemp: " + std::string(std::strerror(errno)));
    close(fd);
    return pattern;
}

}  // namespace

ProgramResult runProgram(const std::vector<std::string>& argv, const std::string& workDir,
                         std::chrono::seconds timeout) {
    const std::string outPath = temporaryFile("out"), errPath = temporaryFile("err");
    // execv wants writable, null-terminated pointers. They are built before fork because
    // allocating in the child could hang on a heap lock another thread held.
    std::vector<std::string> args = argv;
    std::vector<char*> pointers;
    for (auto& arg : args) pointers.push_back(arg.data());
    pointers.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork: " + std::string(std::strerror(errno)));
    if (pid == 0) {
        // The child: only system calls until exec.
        const int out = open(outPath.c_str(), O_WRONLY | O_TRUNC);
        const int err = open(errPath.c_str(), O_WRONLY | O_TRUNC);
        const int in = open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || in < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || dup2(in, 0) < 0)
            _exit(126);
        // This comes before execv, so a relative argv[0] is resolved from workDir.
        if (!workDir.empty() && chdir(workDir.c_str()) != 0) _exit(126);
        execv(pointers[0], pointers.data());
        // Reached only if execv fails; the caller then sees status 127, or 126 for failed setup.
        // _exit skips the parent's exit handlers and buffered output copied by fork.
        _exit(127);
    }
    ProgramResult result;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (true) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            // A child ended by signal 11 reports 139.
            result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (done < 0 && errno != EINTR)
            throw std::runtime_error("waitpid: " + std::string(std::strerror(errno)));
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // Blocks until the killed child is reaped, so no zombie remains and the files are no
            // longer being written by it.
            waitpid(pid, &status, 0);
            result.status = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    result.out = readAndRemove(outPath);
    result.err = readAndRemove(errPath);
    return result;
}

std::string findOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        // Empty PATH entries, which a shell takes as the current folder, are skipped.
        if (dir.empty()) continue;
        const std::string candidate = dir + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

}  // namespace ecm::ecmlog::testing
