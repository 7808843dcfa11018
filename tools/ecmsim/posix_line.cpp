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

// What failed and errno's reason, with errno as the code.
Failure failure(const std::string& what) {
    const int code = errno;
    return Failure{what + ": " + std::strerror(code), code};
}

// Raw 8N1: every byte passes unchanged both ways, no echo by the line
// discipline, no flow control, carrier ignored.
Status makeRaw(int fd, const std::string& name) {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) return failure("cannot read the settings of " + name);
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD | CS8;
    tio.c_cflag &= ~static_cast<tcflag_t>(PARENB | CSTOPB | CRTSCTS);
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &tio) != 0) return failure("cannot set raw mode on " + name);
    return {};
}

Status makeNonBlocking(int fd, const std::string& name) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        return failure("cannot make " + name + " non-blocking");
    }
    return {};
}

// The line at 8192 baud, unless `rateNotNeeded` lets it go without.
Status setLineRate(int fd, const std::string& name, bool pseudoTerminal) {
    const auto rate = ecm::posix::setCustomBaud(fd, kLineBaud);
    if (rate || ecm::posix::rateNotNeeded(rate.code(), pseudoTerminal)) return {};
    return Failure{"cannot set " + name + " to 8192 baud: " + std::strerror(rate.code()),
                   rate.code()};
}

Status openMaster(Line& line) {
    line.fd = posix_openpt(O_RDWR | O_NOCTTY);
    if (line.fd < 0) return failure("cannot open a pseudo-terminal");
    if (grantpt(line.fd) != 0 || unlockpt(line.fd) != 0) {
        return failure("cannot unlock the pseudo-terminal");
    }
    std::array<char, 128> name{};
    if (ptsname_r(line.fd, name.data(), name.size()) != 0) {
        return failure("cannot name the pseudo-terminal");
    }
    line.path = name.data();
    if (Status raw = makeRaw(line.fd, "the pseudo-terminal master"); !raw) return raw;
    return makeNonBlocking(line.fd, "the pseudo-terminal master");
}

Status openSlaveKeeper(Line& line) {
    line.slaveKeepFd = open(line.path.c_str(), O_RDWR | O_NOCTTY);
    if (line.slaveKeepFd < 0) return failure("cannot open " + line.path);
    if (Status raw = makeRaw(line.slaveKeepFd, line.path); !raw) return raw;
    // A pty keeps whatever rate it is given; 8192 makes it look like the line.
    // Where the system has no custom-rate call (qemu-user) the pty goes without.
    return setLineRate(line.slaveKeepFd, line.path, true);
}

// The device opened, raw, at the line's rate and flushed.
Status setUpDevice(const std::string& devicePath, Line& line) {
    line.fd = open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (line.fd < 0) return failure("cannot open " + devicePath);
    if (Status raw = makeRaw(line.fd, devicePath); !raw) return raw;
    // A pty named as the device (a test's null-modem stand-in) needs no rate.
    if (Status rate = setLineRate(line.fd, devicePath, ecm::posix::isPseudoTerminal(line.fd));
        !rate) {
        return rate;
    }
    if (tcflush(line.fd, TCIOFLUSH) != 0) return failure("cannot flush " + devicePath);
    return {};
}

}  // namespace

Status openPseudoTerminal(Line& line) {
    Status opened = openMaster(line);
    if (opened) opened = openSlaveKeeper(line);
    if (!opened) static_cast<void>(closeLine(line));  // the first failure is the one worth telling
    return opened;
}

Status openSerialDevice(const std::string& devicePath, Line& line) {
    line.path = devicePath;
    Status opened = setUpDevice(devicePath, line);
    if (!opened) static_cast<void>(closeLine(line));  // the first failure is the one worth telling
    return opened;
}

Status closeLine(Line& line) {
    // Linux releases a descriptor even when close() reports an error, so a
    // failure is only worth telling, never retrying.
    Status closed;
    for (int* fd : {&line.slaveKeepFd, &line.fd}) {
        if (*fd >= 0 && close(*fd) != 0) closed = failure("closing " + line.path);
        *fd = -1;
    }
    return closed;
}

std::size_t unreadByMonitor(const Line& line) {
    if (line.slaveKeepFd < 0) return 0;
    int waiting = 0;
    // The slave's input queue holds what was written to the master and not yet read. Asking the
    // master would count the opposite direction.
    if (ioctl(line.slaveKeepFd, TIOCINQ, &waiting) != 0) return 0;
    return waiting > 0 ? static_cast<std::size_t>(waiting) : 0;
}

Status makeLink(const std::string& linkPath, const std::string& target) {
    struct stat st {};
    if (lstat(linkPath.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            return Failure{linkPath + " exists and is not a symbolic link; not replacing it"};
        }
        if (unlink(linkPath.c_str()) != 0) {
            return failure("cannot remove the old link " + linkPath);
        }
    } else if (errno != ENOENT) {
        return failure("cannot look at " + linkPath);
    }
    if (symlink(target.c_str(), linkPath.c_str()) != 0) {
        return failure("cannot make the link " + linkPath);
    }
    return {};
}

Status removeLink(const std::string& linkPath, const std::string& target) {
    std::array<char, 4096> buffer{};
    const ssize_t n = readlink(linkPath.c_str(), buffer.data(), buffer.size() - 1);
    if (n < 0) {
        if (errno == ENOENT) return {};  // already gone
        return failure("cannot read the link " + linkPath);
    }
    if (std::string(buffer.data(), static_cast<std::size_t>(n)) != target)
        return {};  // not ours now
    if (unlink(linkPath.c_str()) != 0 && errno != ENOENT) {
        return failure("cannot remove the link " + linkPath);
    }
    return {};
}

}  // namespace ecm::sim
