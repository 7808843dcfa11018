// What ecmlink.exe's command line asks for, and the usage text it prints.
// Nothing is opened or changed before the request is settled: --help and
// --version (and /? as Windows programs take it) print and end with 0, any
// other argument is a mistake told on the error stream with exit status 2.
// Pure, so it is tested on any machine.
#pragma once

#include <string_view>

namespace ecm::windows {

enum class Request { Run, Help, Version, Mistake };

Request requestFrom(int argc, const char* const* argv);

// Every line fits an 80-column console.
extern const std::string_view kUsage;

}  // namespace ecm::windows
