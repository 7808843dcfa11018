// Setting a line rate that has no Bxxxx constant (8192 baud) on Linux.
// This lives alone because the termios2 kernel header clashes with <termios.h>.
#pragma once

#include "platform/failure.h"

namespace ecm::posix {

// Sets input and output rate of an open tty to `baud` through termios2 with
// BOTHER and gives the rate read back; a failure carries the errno of the
// call that failed. The other termios settings are left as they are.
Result<unsigned> setCustomBaud(int fd, unsigned baud);

// Whether `fd` is the slave side of a pseudo-terminal, which carries bytes at
// no line rate at all (the simulated ECM's line, a test's). False on error.
bool isPseudoTerminal(int fd);

// Whether a port may open although setCustomBaud failed with `error`: only a
// pseudo-terminal on a system that has no termios2 at all (ENOSYS, as under
// qemu-user), where no rate could matter. Every failure on a real device stands.
bool rateNotNeeded(int error, bool pseudoTerminal);

}  // namespace ecm::posix
