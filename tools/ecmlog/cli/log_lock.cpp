/*
 * Answers whether a file is locked by searching the text of /proc/locks. writerLockOf reads the
 * list into memory up to a limit and locksListHolds looks through it line by line. A match settles
 * the answer even in a partial list, but absence counts only when the list was read to its end.
 */
#include "cli/log_lock.h"

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace ecm::ecmlog {

namespace {

// Far beyond a machine's locks (a line is some 50 bytes); a list longer than
// this is not read to its end, and a lock not reached is not claimed.
constexpr std::size_t kMostListBytes = std::size_t{1} << 20;

}  // namespace

bool locksListHolds(std::string_view locks, unsigned major, unsigned minor, std::uint64_t inode) {
    char wanted[64];
    // Device 8:1 and inode 1234 give " 08:01:1234 ", numbers in hex but the inode in decimal. The
    // spaces at both ends keep inode 123 from matching 1234.
    std::snprintf(wanted, sizeof wanted, " %02x:%02x:%llu ", major, minor,
                  static_cast<unsigned long long>(inode));
    std::size_t start = 0;
    while (start < locks.size()) {
        std::size_t end = locks.find('\n', start);
        if (end == std::string_view::npos) end = locks.size();
        const std::string_view line = locks.substr(start, end - start);
        start = end + 1;
        if (line.find("->") != std::string_view::npos) continue;  // waiting, not holding
        if (line.find(" FLOCK ") == std::string_view::npos) continue;
        if (line.find(wanted) != std::string_view::npos) return true;
    }
    return false;
}

WriterLock writerLockOf(const FileStamp& file) {
    const int fd = ::open("/proc/locks", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return WriterLock::Unknown;
    std::string text;
    char buffer[16 * 1024];
    bool whole = false;
    while (text.size() < kMostListBytes) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            // Only a read of 0 bytes marks the end; an error or the size limit leaves `whole`
            // false, and a lock not found is then Unknown.
            whole = got == 0;
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    const auto device = static_cast<dev_t>(file.device);
    if (locksListHolds(text, ::major(device), ::minor(device), file.inode)) return WriterLock::Held;
    return whole ? WriterLock::Gone : WriterLock::Unknown;
}

}  // namespace ecm::ecmlog
