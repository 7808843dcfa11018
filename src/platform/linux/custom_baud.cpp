// Gory details, written down once:
// - glibc's cfsetospeed() accepts only the Bxxxx constants, so 8192 gives EINVAL.
// - The kernel's termios2 (TCGETS2/TCSETS2) takes any rate when the CBAUD bits
//   are BOTHER and c_ispeed/c_ospeed hold the rate in baud.
// - <asm/termbits.h> redefines struct termios and the B/C constants of
//   <termios.h>, so the two can never meet in one translation unit: this file
//   includes only the kernel headers.
// - A UART picks the nearest divisor (115200/14 = 8229 baud on a PC UART); the
//   rate read back is what the driver took. A pseudo-terminal stores the rate
//   as given.
// - qemu-user (7.2, for one) does not emulate TCGETS2/TCSETS2: they fail with
//   ENOSYS. On a pseudo-terminal that loses nothing, since a pty has no line
//   rate, so an emulated build still runs against the simulated ECM; a real
//   device without the call is refused as before.
// - Pty slaves are the character devices of the UNIX98 pty majors (136-143)
//   and, where the kernel still has them, of the old BSD ptys (major 3).
#include "platform/linux/custom_baud.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <errno.h>
#include <linux/major.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstring>
#include <string>

namespace ecm::posix {

namespace {

Failure ioctlFailure(const char* what) {
    return {std::string(what) + ": " + std::strerror(errno), errno};
}

}  // namespace

Result<unsigned> setCustomBaud(int fd, unsigned baud) {
    struct termios2 tio {};
    if (ioctl(fd, TCGETS2, &tio) != 0) return ioctlFailure("TCGETS2");
    tio.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
    tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    tio.c_ispeed = baud;
    tio.c_ospeed = baud;
    if (ioctl(fd, TCSETS2, &tio) != 0) return ioctlFailure("TCSETS2");
    struct termios2 check {};
    if (ioctl(fd, TCGETS2, &check) != 0) return ioctlFailure("TCGETS2");
    return static_cast<unsigned>(check.c_ospeed);
}

bool isPseudoTerminal(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode)) return false;
    const unsigned deviceMajor = major(info.st_rdev);
    return deviceMajor == PTY_SLAVE_MAJOR ||
           (deviceMajor >= UNIX98_PTY_SLAVE_MAJOR &&
            deviceMajor < UNIX98_PTY_SLAVE_MAJOR + UNIX98_PTY_MAJOR_COUNT);
}

bool rateNotNeeded(int error, bool pseudoTerminal) {
    return pseudoTerminal && error == ENOSYS;
}

}  // namespace ecm::posix
