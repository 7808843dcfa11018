#include "platform/posix/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <utility>

#include "platform/posix/shipped_files.h"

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

// EINVAL/EROFS: the file is a pipe or device that cannot be committed to disk
// (a log written to /dev/null); nothing is lost, so it is no failure.
bool cannotBeSynced(int error) {
    return error == EINVAL || error == EROFS;
}

int syncFailure(const SyncCall& sync, int fd) {
    const int error = sync(fd);
    return cannotBeSynced(error) ? 0 : error;
}

// Writes all of text, normally in one call: only a short write or a signal
// makes it go round again. 0, or the errno of the failure.
int writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

// 0, or the errno of the failure; content holds what was read.
int readWhole(int fd, std::string& content) {
    content.clear();
    std::string chunk(kReadChunk, '\0');
    for (;;) {
        const ssize_t count = read(fd, chunk.data(), chunk.size());
        if (count < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (count == 0) return 0;
        content.append(chunk, 0, static_cast<std::size_t>(count));
    }
}

}  // namespace

int dataSync(int fd) {
    return fdatasync(fd) == 0 ? 0 : errno;
}

PosixOutputFile::PosixOutputFile(int fd, std::string name, SecondsSource seconds, SyncCall sync)
    : fd_(fd),
      name_(std::move(name)),
      seconds_(std::move(seconds)),
      sync_(std::move(sync)),
      lastRequest_(seconds_()),
      syncer_([this] { syncLoop(); }) {}

PosixOutputFile::~PosixOutputFile() {
    std::string ignored;  // nobody is left to tell; close() reports to those who ask
    close(ignored);
}

std::string PosixOutputFile::describe(int error) const {
    return failure(name_, error);
}

bool PosixOutputFile::append(std::string_view text, std::string& reason) {
    if (closed_) {
        reason = name_ + ": the file is closed";
        return false;
    }
    // A commit that failed in the background means rows may be lost: say so now.
    if (const int error = syncError_.load(); error != 0) {
        syncErrorReported_ = true;
        reason = describe(error);
        return false;
    }
    if (const int error = writeAll(fd_, text); error != 0) {
        reason = describe(error);
        return false;
    }
    if (seconds_() - lastRequest_ >= kSyncInterval) requestSync();
    return true;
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
        const int error = syncFailure(sync_, fd_);
        int none = 0;
        if (error != 0) syncError_.compare_exchange_strong(none, error);
        ++syncsDone_;  // after the error, so whoever sees the count sees the error too
        lock.lock();
    }
}

bool PosixOutputFile::close(std::string& reason) {
    if (closed_) return true;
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
    const int lastSync = syncFailure(sync_, fd_);
    ++syncsDone_;
    if (error == 0) error = lastSync;
    // After EINTR the descriptor is closed all the same on Linux.
    if (::close(fd_) != 0 && errno != EINTR && error == 0) error = errno;
    fd_ = -1;
    if (error == 0) return true;
    reason = describe(error);
    return false;
}

PosixFileSystem::PosixFileSystem(SecondsSource seconds, SyncCall sync)
    : seconds_(std::move(seconds)), sync_(std::move(sync)) {}

std::unique_ptr<OutputFile> PosixFileSystem::create(const std::string& name, std::string& reason) {
    // O_TRUNC gives "always a new, empty file": an old file of that name loses
    // all its content.
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        reason = failure(name, errno);
        return nullptr;
    }
    try {
        return std::make_unique<PosixOutputFile>(fd, name, seconds_, sync_);
    } catch (const std::exception& error) {  // no memory or no thread for the committer
        reason = name + ": " + error.what();
        const int closeResult = ::close(fd);
        static_cast<void>(closeResult);  // the reason above is the one that matters
        return nullptr;
    }
}

bool PosixFileSystem::readAll(const std::string& name, std::string& content, std::string& reason) {
    const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        reason = failure(name, errno);
        return false;
    }
    const int error = readWhole(fd, content);
    // A file only read loses nothing if close() fails; the read's result stands.
    const int closeResult = ::close(fd);
    static_cast<void>(closeResult);
    if (error == 0) return true;
    reason = failure(name, error);
    return false;
}

bool PosixFileSystem::missing(const std::string& name) {
    struct stat status{};
    return stat(name.c_str(), &status) != 0 && errno == ENOENT;
}

std::string PosixFileSystem::shippedCopy(const std::string& name) {
    return shippedFileFor(runningProgramFile(), name).string();
}

}  // namespace ecm::posix
