#include "platform/linux/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/linux/file_place.h"
#include "platform/linux/shipped_files.h"
#include "platform/linux/whole_write.h"

namespace ecm::posix {
namespace {

constexpr std::size_t kReadChunk = 65536;

// A relative name says where it was looked for: the user may not know which
// folder the program was started in.
std::string failure(const std::string& name, int error) {
    std::string where = name;
    if (!name.starts_with('/')) {
        char folder[4096];
        if (getcwd(folder, sizeof folder) != nullptr) where += std::string(" (in ") + folder + ")";
    }
    return where + ": " + std::strerror(error);
}

// What kind of thing a non-regular file is, for a notice.
const char* kindOf(const struct stat& info) {
    if (S_ISDIR(info.st_mode)) return "a folder";
    if (S_ISFIFO(info.st_mode)) return "a FIFO";
    if (S_ISSOCK(info.st_mode)) return "a socket";
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return "a device";
    return "no regular file";
}

bool isDevNull(const struct stat& info) {
    struct stat null {};
    return S_ISCHR(info.st_mode) && stat("/dev/null", &null) == 0 && info.st_rdev == null.st_rdev;
}

// Regular files and /dev/null are what the program reads and writes; a FIFO
// or a device could block it for good or be something else entirely.
std::string notRegular(const std::string& name, const struct stat& info) {
    return name + " is " + kindOf(info) + ", not a regular file";
}

std::string lockedByAnotherRun(const std::string& name) {
    return name + " is in use: another ecmlink is writing it";
}

// EINVAL/EROFS: the file is a pipe or device that cannot be committed to disk
// (a log written to /dev/null); nothing is lost, so it is no failure.
bool cannotBeSynced(int error) {
    return error == EINVAL || error == EROFS;
}

// A commit; one that cannot be made at all loses nothing and is no failure.
Status commit(const SyncCall& sync, int fd) {
    Status synced = sync(fd);
    if (cannotBeSynced(synced.code())) return {};
    return synced;
}

// What was read from the file `name` is open on, or why not (EFBIG when it
// holds more than maxBytes). With `startOnly`, a larger file gives its first
// maxBytes instead.
Result<std::string> readWhole(int fd, const std::string& name, std::size_t maxBytes,
                              bool startOnly = false) {
    std::string content;
    std::string chunk(kReadChunk, '\0');
    for (;;) {
        const ssize_t count = read(fd, chunk.data(), chunk.size());
        if (count < 0) {
            if (errno == EINTR) continue;
            return Failure{failure(name, errno), errno};
        }
        if (count == 0) return content;
        content.append(chunk, 0, static_cast<std::size_t>(count));
        if (content.size() > maxBytes && startOnly) {
            content.resize(maxBytes);
            return content;
        }
        if (content.size() > maxBytes)
            return Failure{name + " is larger than " + std::to_string(maxBytes) + " bytes", EFBIG};
    }
}

// Opens `name` for reading and reads it as readWhole does, regular files and
// /dev/null only.
Result<std::string> readFile(const std::string& name, std::size_t maxBytes, bool startOnly) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below.
    const int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return Failure{failure(name, errno), errno};
    auto readRegular = [&]() -> Result<std::string> {
        struct stat info {};
        if (fstat(fd, &info) != 0) return Failure{failure(name, errno), errno};
        if (!S_ISREG(info.st_mode) && !isDevNull(info)) return Failure{notRegular(name, info)};
        return readWhole(fd, name, maxBytes, startOnly);
    };
    Result<std::string> content = readRegular();
    // A file only read loses nothing if close() fails; the read's result stands.
    const int closeResult = ::close(fd);
    static_cast<void>(closeResult);
    return content;
}

// The rename's failure, naming both files.
Failure renameFailure(const std::string& name, const std::string& newName, int error) {
    if (error == EEXIST) return {newName + " is there already", kNameTaken};
    return {"cannot rename " + failure(name, error) + " (to " + newName + ")", error};
}

}  // namespace

Status dataSync(int fd) {
    if (fdatasync(fd) == 0) return {};
    return Failure{std::strerror(errno), errno};
}

PosixOutputFile::PosixOutputFile(int fd, std::string name, SecondsSource seconds, SyncCall sync)
    : fd_(fd),
      name_(std::move(name)),
      seconds_(std::move(seconds)),
      sync_(std::move(sync)),
      lastRequest_(seconds_()),
      syncer_([this] { syncLoop(); }) {}

PosixOutputFile::~PosixOutputFile() {
    // Nobody is left to tell; close() reports to those who ask.
    static_cast<void>(close());
}

Failure PosixOutputFile::describe(int error) const {
    return {failure(name_, error), error};
}

Status PosixOutputFile::append(std::string_view text) {
    if (closed_) return Failure{name_ + ": the file is closed"};
    // A commit that failed in the background means rows may be lost: say so now.
    if (const int error = syncError_.load(); error != 0) {
        syncErrorReported_ = true;
        return describe(error);
    }
    // Normally one write(2); only a signal or a short write makes it go round again.
    if (const Status written = writeWhole(fd_, text); !written) {
        Failure told = describe(written.code());
        told.problem += cutBack();
        return told;
    }
    written_ += text.size();
    if (text.ends_with('\n')) wholeLines_ = written_;
    if (seconds_() - lastRequest_ >= kSyncInterval) requestSync();
    return {};
}

// After a failed write the file may end in part of a line (a disk that filled
// up, a file-size limit): take it back to its last whole line, so whoever reads
// it later finds only complete rows.
std::string PosixOutputFile::cutBack() {
    struct stat info {};
    if (fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) return {};
    if (ftruncate(fd_, static_cast<off_t>(wholeLines_)) != 0 ||
        lseek(fd_, static_cast<off_t>(wholeLines_), SEEK_SET) < 0) {
        return std::string("; cutting it back to its last whole line failed too: ") +
               std::strerror(errno);
    }
    return "; the file ends with its last whole line";
}

void PosixOutputFile::requestSync() {
    lastRequest_ = seconds_();
    ++syncRequests_;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        syncWanted_ = true;
    }
    wake_.notify_one();
}

// The background committer: sleeps until asked, then runs fdatasync with the
// lock released, so an append never waits for the disk.
void PosixOutputFile::syncLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return syncWanted_ || stopping_; });
        if (stopping_) return;  // close() makes the last commit itself
        syncWanted_ = false;
        lock.unlock();
        const int error = commit(sync_, fd_).code();
        int none = 0;
        if (error != 0) syncError_.compare_exchange_strong(none, error);
        ++syncsDone_;  // after the error, so whoever sees the count sees the error too
        lock.lock();
    }
}

Status PosixOutputFile::close() {
    if (closed_) return {};
    closed_ = true;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    syncer_.join();
    // The first failure counts: a background one not yet told, then the last
    // commit, then close() itself.
    int error = syncErrorReported_ ? 0 : syncError_.load();
    const int lastSync = commit(sync_, fd_).code();
    ++syncsDone_;
    if (error == 0) error = lastSync;
    // After EINTR the descriptor is closed all the same on Linux.
    if (::close(fd_) != 0 && errno != EINTR && error == 0) error = errno;
    fd_ = -1;
    if (error == 0) return {};
    return describe(error);
}

PosixFileSystem::PosixFileSystem(SecondsSource seconds, SyncCall sync)
    : seconds_(std::move(seconds)), sync_(std::move(sync)) {}

namespace {

// Opens (or makes) an output file and makes it new and empty, but only once it
// is known to be a regular file (or /dev/null) that no other run holds: an
// open without O_TRUNC, the lock, then the truncation. The descriptor, or why not.
Result<int> openOutput(const std::string& name) {
    // O_NONBLOCK: a FIFO must not hold the program up before it is refused.
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0) return Failure{failure(name, errno), errno};
    auto refuse = [&](std::string why, int code) -> Result<int> {
        const int closeResult = ::close(fd);
        static_cast<void>(closeResult);  // nothing was written; the reason is what matters
        return Failure{std::move(why), code};
    };
    struct stat info {};
    if (fstat(fd, &info) != 0) return refuse(failure(name, errno), errno);
    if (isDevNull(info)) return fd;  // shared by every run, never locked
    if (!S_ISREG(info.st_mode)) return refuse(notRegular(name, info), 0);
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        return refuse(error == EWOULDBLOCK ? lockedByAnotherRun(name) : failure(name, error),
                      error);
    }
    if (ftruncate(fd, 0) != 0) return refuse(failure(name, errno), errno);
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return refuse(failure(name, errno), errno);
    }
    return fd;  // the lock goes with the descriptor when it is closed
}

}  // namespace

Result<std::unique_ptr<OutputFile>> PosixFileSystem::create(const std::string& name) {
    const Result<int> fd = openOutput(name);
    if (!fd) return fd.failure();
    try {
        return std::unique_ptr<OutputFile>(
            std::make_unique<PosixOutputFile>(*fd, name, seconds_, sync_));
    } catch (const std::exception& error) {  // no memory or no thread for the committer
        const int closeResult = ::close(*fd);
        static_cast<void>(closeResult);  // the reason below is the one that matters
        return Failure{name + ": " + error.what()};
    }
}

Status PosixFileSystem::checkOutputName(const std::string& name,
                                        const std::vector<FileInUse>& others) {
    // By where the names lead, whether or not the files are there yet: a log
    // made under the dump file's name would end the run at the dump.
    const std::string place = placeOf(name);
    for (const FileInUse& other : others) {
        if (!place.empty() && place == placeOf(other.name))
            return Failure{name + " is " + other.role};
    }
    struct stat info {};
    if (stat(name.c_str(), &info) != 0) {
        // A file that is not there yet, and not where the run's own files go,
        // harms nothing; create() tells whether it can be made. Any other
        // failure (a name too long, a folder that cannot be searched) already
        // says why the name cannot be used.
        if (errno == ENOENT) return {};
        return Failure{failure(name, errno), errno};
    }
    // By identity, for names that are there: a hard link has a place of its own.
    for (const FileInUse& other : others) {
        struct stat used {};
        if (stat(other.name.c_str(), &used) == 0 && used.st_dev == info.st_dev &&
            used.st_ino == info.st_ino) {
            return Failure{name + " is " + other.role};
        }
    }
    if (isDevNull(info)) return {};
    if (!S_ISREG(info.st_mode)) return Failure{notRegular(name, info)};
    // Try the lock a running instance holds, without opening for writing.
    const int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return {};  // unreadable: create() will tell whether it can be written
    const bool locked = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    const int closeResult = ::close(fd);  // also drops the lock just taken
    static_cast<void>(closeResult);       // only looked at: nothing is lost if it fails
    if (locked) return Failure{lockedByAnotherRun(name), kNameInUse};
    return {};
}

Result<std::string> PosixFileSystem::readAll(const std::string& name, std::size_t maxBytes) {
    return readFile(name, maxBytes, false);
}

Result<std::string> PosixFileSystem::readStart(const std::string& name, std::size_t maxBytes) {
    return readFile(name, maxBytes, true);
}

Status PosixFileSystem::renameFile(const std::string& name, const std::string& newName) {
    if (renameat2(AT_FDCWD, name.c_str(), AT_FDCWD, newName.c_str(), RENAME_NOREPLACE) == 0)
        return {};
    // A file system without the no-replace rename (EINVAL) or an old kernel
    // (ENOSYS): a second hard link, which fails when the name is taken, then
    // the old name goes.
    if (errno != EINVAL && errno != ENOSYS) return renameFailure(name, newName, errno);
    if (link(name.c_str(), newName.c_str()) != 0) return renameFailure(name, newName, errno);
    if (unlink(name.c_str()) != 0) return renameFailure(name, newName, errno);
    return {};
}

bool PosixFileSystem::missing(const std::string& name) {
    struct stat status {};
    return stat(name.c_str(), &status) != 0 && errno == ENOENT;
}

std::string PosixFileSystem::shippedCopy(const std::string& name) {
    return shippedFileFor(runningProgramFile(), name).string();
}

std::string PosixFileSystem::fullPath(const std::string& name) {
    std::error_code error;
    const std::filesystem::path full = std::filesystem::absolute(name, error);
    return error ? name : full.lexically_normal().string();
}

}  // namespace ecm::posix
