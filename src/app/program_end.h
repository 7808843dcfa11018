// How the program ends from deep inside a loop without exit(): the quit key or
// a termination signal throws ProgramEnd, and a failure that leaves no way on
// (a file or the screen) throws FatalError; both unwind to runToEnd
// (app/startup.h), which closes everything, shows the exit message after a
// quit, and hands main the status or the report.
//
// The two ways to fail are in platform/failure.h: a Status or Result the
// caller can go on from, and exceptions only to end the program.
#pragma once

#include "platform/failure.h"

namespace ecm {

// Not a std::exception, on purpose: a quit is no error. Every `catch (const
// std::exception&)` that turns a failure into a report (runToEnd's among them)
// must let a quit pass through untouched, and a quit must never be caught
// there by accident and printed as "ecmlink: ..." with status 1.
struct ProgramEnd {
    int exitStatus = 0;
};

}  // namespace ecm
