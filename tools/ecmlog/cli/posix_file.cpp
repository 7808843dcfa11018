#include "cli/posix_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ecm::ecmlog {

namespace {

std::string failure(const char* what, const std::string& path, int error) {
    return std::string(what) + " " + path + ": " + std::strerror(error);
}

// What the name is instead of a log or a dump, and what to name.
std::string notRegular(const std::string& path, const struct stat& info, const FileKind& kind) {
    if (S_ISDIR(info.st_mode))
        return path + " is a folder, not a regular file: name the " + std::string(kind.noun) +
               " in it (ecmlink writes " + std::string(kind.written) + ")";
    const char* what = S_ISFIFO(info.st_mode)                           ? "a FIFO"
                       : S_ISSOCK(info.st_mode)                         ? "a socket"
                       : S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) ? "a device"
                                                                        : "no regular file";
    return path + " is " + what + ", not a regular file: ecmlog reads a " + std::string(kind.noun) +
           " saved as a file; name that file";
}

// Reads to the end or until `piece` says stop.
Status readPieces(int fd, const std::string& path, std::size_t size, const BufferHandler& piece) {
    std::string buffer(size, '\0');
    for (;;) {
        if (buffer.size() != size) buffer.resize(size);
        const ssize_t count = read(fd, buffer.data(), buffer.size());
        if (count < 0) {
            if (errno == EINTR) continue;
            return Failure{failure("cannot read", path, errno), errno};
        }
        if (count == 0) return {};
        if (!piece(buffer, static_cast<std::size_t>(count))) return {};
    }
}

}  // namespace

Status readRegularFileInBuffers(const std::string& path, const FileKind& kind, std::size_t size,
                                const BufferHandler& piece) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return Failure{failure("cannot open", path, errno), errno};
    if (!S_ISREG(info.st_mode)) return Failure{notRegular(path, info, kind)};
    // O_NONBLOCK: should the name have become a FIFO since, the open must not
    // wait for a writer; a regular file reads the same with it.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return Failure{failure("cannot open", path, errno), errno};
    Status read;
    if (fstat(fd, &info) != 0)
        read = Failure{failure("cannot read", path, errno), errno};
    else if (!S_ISREG(info.st_mode))
        read = Failure{notRegular(path, info, kind)};
    else
        read = readPieces(fd, path, size, piece);
    // A file only read loses nothing if close() fails; the read's result stands.
    const int closeResult = close(fd);
    static_cast<void>(closeResult);
    return read;
}

Status readRegularFileInPieces(const std::string& path, const FileKind& kind,
                               const std::function<bool(std::string_view)>& piece) {
    return readRegularFileInBuffers(path, kind, kReadChunk,
                                    [&piece](std::string& buffer, std::size_t count) {
                                        return piece(std::string_view(buffer.data(), count));
                                    });
}

Result<std::string> readRegularFile(const std::string& path, const FileKind& kind) {
    std::string contents;
    const Status read = readRegularFileInPieces(path, kind, [&contents](std::string_view piece) {
        contents.append(piece);
        return true;
    });
    if (!read) return read.failure();
    return contents;
}

bool isFolder(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

Result<std::vector<std::string>> filesInFolder(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return Failure{failure("cannot open the folder", folder, errno), errno};
    const std::string prefix = folder.ends_with('/') ? folder : folder + "/";
    std::vector<std::string> files;
    errno = 0;
    while (const dirent* entry = readdir(dir)) {
        const std::string path = prefix + entry->d_name;
        struct stat info {};
        // A name gone since the listing, or no regular file, holds no log.
        if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) files.push_back(path);
        errno = 0;
    }
    const int listError = errno;
    // A folder only listed loses nothing if closedir() fails.
    const int closeResult = closedir(dir);
    static_cast<void>(closeResult);
    if (listError != 0)
        return Failure{failure("cannot list the folder", folder, listError), listError};
    return files;
}

}  // namespace ecm::ecmlog
