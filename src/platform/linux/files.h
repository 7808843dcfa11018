// Files of the program: the log and dump files being written and the definition
// file read at start-up. Each append is one write() so a row reaches the operating
// system at once; a background thread per output file commits the data to disk
// with fdatasync() at most once a second, so the polling never waits for the disk.
// An output file is held with flock() from creation to close, so a second run
// cannot empty it; only regular files (and /dev/null) are read or written.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/linux/clock.h"
#include "platform/seams.h"

namespace ecm::posix {

// Seconds between requests to commit an output file to disk.
inline constexpr double kSyncInterval = 1.0;

// Commits a file's data to disk; a failure carries the errno.
using SyncCall = std::function<Status(int fd)>;
Status dataSync(int fd);

class PosixOutputFile final : public OutputFile {
  public:
    // Takes over an open descriptor; `name` goes into every reason.
    PosixOutputFile(int fd, std::string name, SecondsSource seconds = monotonicSeconds,
                    SyncCall sync = dataSync);
    ~PosixOutputFile() override;
    PosixOutputFile(const PosixOutputFile&) = delete;
    PosixOutputFile& operator=(const PosixOutputFile&) = delete;

    Status append(std::string_view text) override;
    Status close() override;

    // Commits asked of the background thread, and those it has carried out.
    std::uint64_t syncRequests() const { return syncRequests_; }
    std::uint64_t syncsDone() const { return syncsDone_.load(); }

  private:
    void requestSync();
    void syncLoop();
    Failure describe(int error) const;
    std::string cutBack();

    int fd_;
    std::string name_;
    SecondsSource seconds_;
    SyncCall sync_;
    double lastRequest_;
    // 64 bits on a 32-bit system too: a file may pass 4 GiB.
    std::uint64_t written_ = 0;     // bytes appended so far
    std::uint64_t wholeLines_ = 0;  // of them, those up to the end of the last whole line
    std::uint64_t syncRequests_ = 0;
    std::atomic<std::uint64_t> syncsDone_{0};
    std::atomic<int> syncError_{0};  // first failure of the background commit
    bool syncErrorReported_ = false;
    bool closed_ = false;

    std::mutex mutex_;
    std::condition_variable wake_;
    bool syncWanted_ = false;  // guarded by mutex_
    bool stopping_ = false;    // guarded by mutex_
    std::thread syncer_;       // last member: starts once the others are ready
};

class PosixFileSystem final : public FileSystem {
  public:
    explicit PosixFileSystem(SecondsSource seconds = monotonicSeconds, SyncCall sync = dataSync);

    Result<std::unique_ptr<OutputFile>> create(const std::string& name) override;
    Status checkOutputName(const std::string& name, const std::vector<FileInUse>& others) override;
    Result<std::string> readAll(const std::string& name, std::size_t maxBytes) override;
    Result<std::string> readStart(const std::string& name, std::size_t maxBytes) override;
    Status renameFile(const std::string& name, const std::string& newName) override;
    std::string fullPath(const std::string& name) override;
    bool missing(const std::string& name) override;
    std::string shippedCopy(const std::string& name) override;

  private:
    SecondsSource seconds_;
    SyncCall sync_;
};

}  // namespace ecm::posix
