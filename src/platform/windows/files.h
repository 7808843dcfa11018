// Files of the program on Windows: the log and dump files being written and
// the definition file read at start-up. Each append is one WriteFile, so a row
// reaches the system at once; a background thread per output file commits the
// data to disk with FlushFileBuffers at most once a second, so the polling
// never waits for the disk (a USB stick can take a long time to flush).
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

#include "platform/seams.h"
#include "platform/windows/clock.h"

namespace ecm::windows {

// Seconds between requests to commit an output file to disk.
inline constexpr double kFlushInterval = 1.0;

// Commits a file's data to disk: 0, or the Windows error of the failure.
using FlushCall = std::function<DWORD(HANDLE file)>;
DWORD flushToDisk(HANDLE file);

class WinOutputFile final : public OutputFile {
  public:
    // Takes over an open handle; `name` goes into every reason.
    WinOutputFile(HANDLE file, std::string name, SecondsSource seconds = monotonicSeconds,
                  FlushCall flush = flushToDisk);
    ~WinOutputFile() override;
    WinOutputFile(const WinOutputFile&) = delete;
    WinOutputFile& operator=(const WinOutputFile&) = delete;

    bool append(std::string_view text, std::string& reason) override;
    bool close(std::string& reason) override;

    // Commits asked of the background thread, and those it has carried out.
    std::uint64_t flushRequests() const { return flushRequests_; }
    std::uint64_t flushesDone() const { return flushesDone_.load(); }

  private:
    void requestFlush();
    void flushLoop();
    std::string describe(DWORD error) const;

    HANDLE file_;
    std::string name_;
    SecondsSource seconds_;
    FlushCall flush_;
    double lastRequest_;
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
    explicit WinFileSystem(SecondsSource seconds = monotonicSeconds, FlushCall flush = flushToDisk);

    std::unique_ptr<OutputFile> create(const std::string& name, std::string& reason) override;
    bool readAll(const std::string& name, std::string& content, std::string& reason) override;

  private:
    SecondsSource seconds_;
    FlushCall flush_;
};

// "name (in C:\folder)" for a relative name, so the user knows where it was;
// then ": " and the system's text for `error`.
std::string fileFailure(const std::string& name, DWORD error);

}  // namespace ecm::windows
