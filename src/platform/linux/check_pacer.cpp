#include "platform/linux/check_pacer.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/stop_signal.h"

namespace ecm::posix {
namespace {

// A terminal or a pipe becomes readable when a key arrives. /dev/null and plain
// files are always readable: waiting on them would end every wait at once and
// turn the 200-check limit into microseconds, so they are left out.
bool canTellOfKeys(int fd) {
    if (fd < 0) return false;
    if (isatty(fd) == 1) return true;
    struct stat info {};
    if (fstat(fd, &info) != 0) return false;  // EBADF: no standard input at all
    return S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode);
}

constexpr short kGone = POLLHUP | POLLERR | POLLNVAL;

}  // namespace

PosixCheckPacer::PosixCheckPacer(PosixSerialPort& port, int waitMs, int keyboardFd)
    : port_(port), waitMs_(waitMs), keyboardFd_(canTellOfKeys(keyboardFd) ? keyboardFd : -1) {}

PauseEnd PosixCheckPacer::afterEmptyCheck() {
    // poll() skips negative descriptors: a closed port or a missing pipe simply
    // does not take part.
    pollfd entries[] = {
        {port_.fd(), POLLIN, 0},
        {keyboardFd_, POLLIN, 0},
        {stopSignalFd(), POLLIN, 0},
    };
    const int ready = poll(entries, 3, waitMs_);
    if (ready == 0) return PauseEnd::Elapsed;
    // EINTR: a signal arrived, which is a reason to look again at once. poll()
    // has no other failure with these arguments.
    if (ready < 0) return PauseEnd::CutShort;
    // A hung-up terminal stays readable for ever; stop waiting on it. (A hung-up
    // port is closed by its own next check.)
    if ((entries[1].revents & kGone) != 0) keyboardFd_ = -1;
    return PauseEnd::CutShort;
}

}  // namespace ecm::posix
