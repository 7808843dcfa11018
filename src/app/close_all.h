// closeAll: the one way the program puts its files and the port back, however
// it ends (the quit key, a termination signal, an error report): the log file
// closed complete, the memory dump closed as far as it got, the serial port
// released, in that order, once.
#pragma once

#include <string>

namespace ecm {

struct Context;

// Returns why the log could not be completed (naming the file), or empty. A
// second call does nothing and returns empty.
std::string closeAll(Context& ctx);

}  // namespace ecm
