// Key D on page 5: the memory sweep written to "dump.txt", one line per byte
// (address in hex, the byte in hex and in decimal). The file is replaced by
// each sweep; how the sweep ended is kept for row 8 of page 5.
#pragma once

#include "platform/failure.h"

namespace ecm {

struct Context;

// Creates the dump file, sweeps, closes the file and sets RunState::dumpOutcome.
// A complete sweep clears the screen; one that stops says where on row 8.
void dumpMemory(Context& ctx);
// Closes the dump of a sweep ended from outside (quit, error report); the lines
// read so far stay. A Failure when they could not all be written.
Status closeAbandonedDump(Context& ctx);

}  // namespace ecm
