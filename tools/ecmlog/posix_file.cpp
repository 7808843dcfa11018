#include "posix_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ecm::ecmlog {

namespace {

constexpr std::size_t kReadChunk = 1 << 20;

std::string failure(const char* what, const std::string& path, int error) {
    return std::string(what) + " " + path + ": " + std::strerror(error);
}

// What the name is instead of a log, and what to name.
std::string notRegular(const std::string& path, const struct stat& info) {
    if (S_ISDIR(info.st_mode))
        return path +
               " is a folder, not a regular file: name the log in it (ecmlink writes "
               "ECMLOG.CSV)";
    const char* kind = S_ISFIFO(info.st_mode)                           ? "a FIFO"
                       : S_ISSOCK(info.st_mode)                         ? "a socket"
                       : S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) ? "a device"
                                                                        : "no regular file";
    return path + " is " + kind +
           ", not a regular file: ecmlog reads a log saved as a file; name that file";
}

// Reads to the end; 0 or the error.
int readToEnd(int fd, std::string& contents, std::size_t expected) {
    contents.clear();
    contents.reserve(expected);
    std::string chunk(kReadChunk, '\0');
    for (;;) {
        const ssize_t count = read(fd, chunk.data(), chunk.size());
        if (count < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (count == 0) return 0;
        contents.append(chunk, 0, static_cast<std::size_t>(count));
    }
}

}  // namespace

bool readRegularFile(const std::string& path, std::string& contents, std::string& reason) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        reason = failure("cannot open", path, errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        reason = notRegular(path, info);
        return false;
    }
    // O_NONBLOCK: should the name have become a FIFO since, the open must not
    // wait for a writer; a regular file reads the same with it.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        reason = failure("cannot open", path, errno);
        return false;
    }
    int error = fstat(fd, &info) != 0 ? errno : 0;
    const bool regular = error == 0 && S_ISREG(info.st_mode);
    if (regular) error = readToEnd(fd, contents, static_cast<std::size_t>(info.st_size));
    // A file only read loses nothing if close() fails; the read's result stands.
    const int closeResult = close(fd);
    static_cast<void>(closeResult);
    if (error != 0) {
        reason = failure("cannot read", path, error);
        return false;
    }
    if (!regular) {
        reason = notRegular(path, info);
        return false;
    }
    return true;
}

}  // namespace ecm::ecmlog
