// Runs a program to its end for a test: arguments as given (no shell), in a
// working folder, its standard output and error each collected whole. Only the
// child it started is waited for (and killed, by its pid, if it overruns).
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace ecm::ecmlog::testing {

struct ProgramResult {
    int status = -1;  // exit code, 128 + signal, or -1 when it had to be killed
    std::string out, err;
};

// argv[0] is a path; throws std::runtime_error when the program cannot be started.
ProgramResult runProgram(const std::vector<std::string>& argv, const std::string& workDir = "",
                         std::chrono::seconds timeout = std::chrono::seconds(60));

// The first program of this name on PATH, or empty.
std::string findOnPath(const std::string& name);

}  // namespace ecm::ecmlog::testing
