// How the program ends from deep inside a loop without exit(): the quit key or
// a termination signal throws ProgramEnd after closeAll and the exit message,
// and a failure that leaves no way on (a file or the screen) throws
// FatalError; both unwind to runToEnd (app/startup.h), which closes what is
// still open and hands main the status or the report.
//
// The program has two ways to say something went wrong, and only two:
// - at the edge to the operating system, and wherever the caller can go on,
//   a problem text that names the file or device and the reason (an
//   out-parameter `reason` beside a bool, or a returned string that is empty
//   when all went well), or errno where the adapter decides by it;
// - exceptions only to end the program: ProgramEnd and FatalError.
#pragma once

#include <stdexcept>
#include <string>

namespace ecm {

// Not a std::exception, on purpose: a quit is no error. Every `catch (const
// std::exception&)` that turns a failure into a report (runToEnd's among them)
// must let a quit pass through untouched, and a quit must never be caught
// there by accident and printed as "ecmlink: ..." with status 1.
struct ProgramEnd {
    int exitStatus = 0;
};

struct FatalError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace ecm
