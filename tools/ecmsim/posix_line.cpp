/*
 * Opens and configures the descriptors of the simulated line, either a pty pair or a serial
 * device, and looks after a symbolic link to a given path. The pty route depends on order: the
 * master is opened first because the slave can only be opened by the name the master yields.
 * Whichever descriptor gets the 8192 baud rate is put into raw mode beforehand. Each step stores
 * its descriptor in the Line at once, so after a failure closeLine can release whatever was opened
 * up to then.
 */
#include "posix_line.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "pacing.h"
#include "platform/linux/custom_baud.h"

namespace ecm::sim {

namespace {

// Call this straight after the failing call: it reads errno, which later library calls may change.
std::string failure(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// Raw 8N1: every byte passes unchanged both ways, no echo by the line
// discipline, no flow control, carrier ignored.
bool makeRaw(int fd, const std::string& name, std::string& error) {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) {
        error = failure("cannot read the settings of " + name);
        return false;
    }
    // Without this a received 0x0D could turn into 0x0A, and a 0x03 could raise SIGINT instead of
    // being read.
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD | CS8;
    tio.c_cflag &= ~static_cast<tcflag_t>(PARENB | CSTOPB | CRTSCTS);
    // Of these three, cfmakeraw clears only IXON. With IXOFF left on, the driver could put STOP
    // and START bytes of its own into the data.
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    // One byte is enough to complete a read, with no timer. With VMIN at 0 an empty read could
    // return 0, which the I/O loop takes for a hang-up; this way a non-blocking read gives EAGAIN.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &tio) != 0) {
        error = failure("cannot set raw mode on " + name);
        return false;
    }
    return true;
}

bool makeNonBlocking(int fd, const std::string& name, std::string& error) {
    // The present flags are read first so that O_NONBLOCK is added to them rather than replacing
    // them.
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        error = failure("cannot make " + name + " non-blocking");
        return false;
    }
    return true;
}

bool openMaster(Line& line, std::string& error) {
    line.fd = posix_openpt(O_RDWR | O_NOCTTY);
    if (line.fd < 0) {
        error = failure("cannot open a pseudo-terminal");
        return false;
    }
    // The slave cannot be opened until the master has been unlocked, so this comes before the name
    // is passed on in line.path.
    if (grantpt(line.fd) != 0 || unlockpt(line.fd) != 0) {
        error = failure("cannot unlock the pseudo-terminal");
        return false;
    }
    std::array<char, 128> name{};
    if (ptsname_r(line.fd, name.data(), name.size()) != 0) {
        error = failure("cannot name the pseudo-terminal");
        return false;
    }
    line.path = name.data();
    // On Linux, terminal settings made through a pty master act on the slave side, so the line is
    // already raw before anyone opens the slave.
    return makeRaw(line.fd, "the pseudo-terminal master", error) &&
           makeNonBlocking(line.fd, "the pseudo-terminal master", error);
}

bool openSlaveKeeper(Line& line, std::string& error) {
    // Needs line.path from openMaster. Blocking mode does no harm here, as this descriptor is held
    // open and queried but not read.
    line.slaveKeepFd = open(line.path.c_str(), O_RDWR | O_NOCTTY);
    if (line.slaveKeepFd < 0) {
        error = failure("cannot open " + line.path);
        return false;
    }
    if (!makeRaw(line.slaveKeepFd, line.path, error)) return false;
    // A pty keeps whatever rate it is given; 8192 makes it look like the line.
    // Where the system has no custom-rate call (qemu-user) the pty goes without.
    if (const auto rate = ecm::posix::setCustomBaud(line.slaveKeepFd, kLineBaud);
        !rate && !ecm::posix::rateNotNeeded(rate.code(), true)) {
        // The text comes from the code carried in the result, not from errno.
        error = "cannot set " + line.path + " to 8192 baud: " + std::strerror(rate.code());
        return false;
    }
    return true;
}

}  // namespace

bool openPseudoTerminal(Line& line, std::string& error) {
    // The && keeps the slave from being opened when the master failed and line.path may be unset.
    if (openMaster(line, error) && openSlaveKeeper(line, error)) return true;
    std::string ignored;  // the first error is the one worth telling
    closeLine(line, ignored);
    return false;
}

bool openSerialDevice(const std::string& devicePath, Line& line, std::string& error) {
    line.path = devicePath;
    // O_NONBLOCK matters for the open itself: CLOCAL is not set yet, so a serial port without
    // carrier could block here. It also stays on for later reads and writes, which is why
    // makeNonBlocking is not called.
    line.fd = open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (line.fd < 0) {
        error = failure("cannot open " + devicePath);
        return false;
    }
    bool ok = makeRaw(line.fd, devicePath, error);
    if (ok) {
        // A pty named as the device (a test's null-modem stand-in) needs no rate.
        const auto rate = ecm::posix::setCustomBaud(line.fd, kLineBaud);
        if (!rate &&
            !ecm::posix::rateNotNeeded(rate.code(), ecm::posix::isPseudoTerminal(line.fd))) {
            error = "cannot set " + devicePath + " to 8192 baud: " + std::strerror(rate.code());
            ok = false;
        }
    }
    // Flushing comes last, so bytes that arrived under the old mode or rate are not taken for
    // requests.
    if (ok && tcflush(line.fd, TCIOFLUSH) != 0) {
        error = failure("cannot flush " + devicePath);
        ok = false;
    }
    if (!ok) {
        std::string ignored;  // the first error is the one worth telling
        closeLine(line, ignored);
    }
    return ok;
}

bool closeLine(Line& line, std::string& error) {
    // Linux releases a descriptor even when close() reports an error, so a
    // failure is only worth telling, never retrying.
    bool ok = true;
    // Descriptors that were never opened are -1 and are skipped, and each is set to -1 afterwards,
    // so a second call does nothing. If both closes fail, the error kept is that of line.fd.
    for (int* fd : {&line.slaveKeepFd, &line.fd}) {
        if (*fd >= 0 && close(*fd) != 0) {
            error = failure("closing " + line.path);
            ok = false;
        }
        *fd = -1;
    }
    return ok;
}

std::size_t unreadByMonitor(const Line& line) {
    if (line.slaveKeepFd < 0) return 0;
    int waiting = 0;
    // The slave's input queue holds what was written to the master and not yet read. Asking the
    // master would count the opposite direction.
    if (ioctl(line.slaveKeepFd, TIOCINQ, &waiting) != 0) return 0;
    return waiting > 0 ? static_cast<std::size_t>(waiting) : 0;
}

bool makeLink(const std::string& linkPath, const std::string& target, std::string& error) {
    struct stat st {};
    // lstat looks at the link itself, so a link whose target is gone is still found and replaced;
    // stat would report ENOENT and symlink would then fail.
    if (lstat(linkPath.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            error = linkPath + " exists and is not a symbolic link; not replacing it";
            return false;
        }
        if (unlink(linkPath.c_str()) != 0) {
            error = failure("cannot remove the old link " + linkPath);
            return false;
        }
    } else if (errno != ENOENT) {
        error = failure("cannot look at " + linkPath);
        return false;
    }
    if (symlink(target.c_str(), linkPath.c_str()) != 0) {
        error = failure("cannot make the link " + linkPath);
        return false;
    }
    return true;
}

bool removeLink(const std::string& linkPath, const std::string& target, std::string& error) {
    std::array<char, 4096> buffer{};
    // readlink adds no terminator, so the length comes from n. A regular file at this path makes
    // it fail with EINVAL, which is reported, and the file stays.
    const ssize_t n = readlink(linkPath.c_str(), buffer.data(), buffer.size() - 1);
    if (n < 0) {
        if (errno == ENOENT) return true;  // already gone
        error = failure("cannot read the link " + linkPath);
        return false;
    }
    if (std::string(buffer.data(), static_cast<std::size_t>(n)) != target)
        return true;  // not ours now
    // ENOENT counts as success because the link may vanish after it was read.
    if (unlink(linkPath.c_str()) != 0 && errno != ENOENT) {
        error = failure("cannot remove the link " + linkPath);
        return false;
    }
    return true;
}

}  // namespace ecm::sim
