// How the program ends from deep inside a loop without exit(): the quit key or a
// termination signal throws ProgramEnd after the closing steps are done, and a
// failure of a file or the screen throws FatalError; both unwind to main.
#pragma once

#include <stdexcept>
#include <string>

namespace ecm {

struct ProgramEnd {
    int exitStatus = 0;
};

struct FatalError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace ecm
