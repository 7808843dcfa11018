// Setting a line rate that has no Bxxxx constant (8192 baud) on Linux.
// This lives alone because the termios2 kernel header clashes with <termios.h>.
#pragma once

namespace ecm::posix {

// Sets input and output rate of an open tty to `baud` through termios2 with
// BOTHER and reads the rate back into `actual`. Returns 0, or the errno of the
// call that failed. The other termios settings are left as they are.
int setCustomBaud(int fd, unsigned baud, unsigned& actual);

}  // namespace ecm::posix
