// Where the files that ship with ecmlink are, found from the running program's
// own location: share/ecmlink/ under the prefix it was installed to, wherever
// that is, or data/ of the source tree whose build folder holds the program.
#pragma once

#include <filesystem>
#include <string_view>

namespace ecm::posix {

// The running program's own file (from /proc/self/exe); empty when unknown.
std::filesystem::path runningProgramFile();

// The shipped copy of `name` for the program file `program`: the installed one
// (bin/../share/ecmlink/NAME) first, then data/NAME beside a build folder at
// the top of the source tree. Empty when neither is a regular file.
std::filesystem::path shippedFileFor(const std::filesystem::path& program, std::string_view name);

}  // namespace ecm::posix
