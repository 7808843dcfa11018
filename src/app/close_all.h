// closeAll: the one way the program puts its files and the port back, however
// it ends (the quit key, a termination signal, an error report): the log file
// closed complete, the memory dump closed as far as it got, the serial port
// released, in that order, once.
#pragma once

#include "platform/failure.h"

namespace ecm {

struct Context;

// A Failure when the log (or else the dump) could not be completed, naming
// the file. A second call does nothing and succeeds.
Status closeAll(Context& ctx);

}  // namespace ecm
