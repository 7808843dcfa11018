// The few lines printed once the terminal is given back, on every way the
// program ends: where the log went and how many rows it got, how the polls
// went, and the memory dump if a sweep ran.
#pragma once

#include <string>

namespace ecm {

struct Context;

// Empty when no log file was made (the program ended before). The paths are
// the log and dump files' full names; each line ends with "\n".
std::string exitSummary(const Context& ctx, const std::string& logPath,
                        const std::string& dumpPath);

}  // namespace ecm
