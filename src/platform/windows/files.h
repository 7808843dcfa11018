// Files of the program on Windows: the log and dump files being written and
// the definition file read at start-up. Each append is one WriteFile, so a row
// reaches the system at once; a background thread per output file commits the
// data to disk with FlushFileBuffers at most once a second, so the polling
// never waits for the disk (a USB stick can take a long time to flush).
// An output file is opened for writing by this run alone (others may read it)
// and carries the run's lock mark from creation to close, so a second run can
// neither empty it nor write into it; only regular files (and NUL) are read
// or written.
#pragma once

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/seams.h"
#include "platform/windows/clock.h"

namespace ecm::windows {

// Seconds between requests to commit an output file to disk.
inline constexpr double kFlushInterval = 1.0;

// Commits a file's data to disk; a failure carries the Windows error.
using FlushCall = std::function<Status(HANDLE file)>;
Status flushToDisk(HANDLE file);

// Writes part or all of a text: WriteFile, or a test's stand-in that fails
// part-way. FALSE with the error set, like WriteFile.
using WriteCall = std::function<BOOL(HANDLE file, const char* data, DWORD size, DWORD* written)>;
BOOL writeToFile(HANDLE file, const char* data, DWORD size, DWORD* written);

class WinOutputFile final : public OutputFile {
  public:
    // Takes over an open handle; `name` goes into every reason.
    WinOutputFile(HANDLE file, std::string name, SecondsSource seconds = monotonicSeconds,
                  FlushCall flush = flushToDisk, WriteCall write = writeToFile);
    ~WinOutputFile() override;
    WinOutputFile(const WinOutputFile&) = delete;
    WinOutputFile& operator=(const WinOutputFile&) = delete;

    Status append(std::string_view text) override;
    Status close() override;

    // Commits asked of the background thread, and those it has carried out.
    std::uint64_t flushRequests() const { return flushRequests_; }
    std::uint64_t flushesDone() const { return flushesDone_.load(); }

  private:
    void requestFlush();
    void flushLoop();
    Failure describe(DWORD error) const;
    std::string cutBack();

    HANDLE file_;
    std::string name_;
    SecondsSource seconds_;
    FlushCall flush_;
    WriteCall write_;
    double lastRequest_;
    std::uint64_t written_ = 0;     // bytes appended so far
    std::uint64_t wholeLines_ = 0;  // of them, those up to the end of the last whole line
    std::uint64_t flushRequests_ = 0;
    std::atomic<std::uint64_t> flushesDone_{0};
    std::atomic<DWORD> flushError_{0};  // first failure of the background commit
    bool flushErrorReported_ = false;
    bool closed_ = false;

    std::mutex mutex_;
    std::condition_variable wake_;
    bool flushWanted_ = false;  // guarded by mutex_
    bool stopping_ = false;     // guarded by mutex_
    std::thread flusher_;       // last member: starts once the others are ready
};

class WinFileSystem final : public FileSystem {
  public:
    explicit WinFileSystem(SecondsSource seconds = monotonicSeconds, FlushCall flush = flushToDisk,
                           WriteCall write = writeToFile);

    Result<std::unique_ptr<OutputFile>> create(const std::string& name) override;
    Status checkOutputName(const std::string& name, const std::vector<FileInUse>& others) override;
    Result<std::string> readAll(const std::string& name, std::size_t maxBytes) override;
    Result<std::string> readStart(const std::string& name, std::size_t maxBytes) override;
    Status renameFile(const std::string& name, const std::string& newName) override;
    std::string fullPath(const std::string& name) override;
    bool missing(const std::string& name) override;
    // Beside ecmlink.exe (where the release zip puts it), else data\ of the
    // source tree whose build folder holds the program.
    std::string shippedCopy(const std::string& name) override;
    std::string copyHereCommand(const std::string& path) override;

  private:
    SecondsSource seconds_;
    FlushCall flush_;
    WriteCall write_;
};

// "name (in C:\folder)" for a relative name, so the user knows where it was;
// then ": " and the system's text for `error`.
std::string fileFailure(const std::string& name, DWORD error);

}  // namespace ecm::windows
