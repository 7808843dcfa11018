#include "platform/windows/files.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "platform/windows/system_text.h"

namespace ecm::windows {
namespace {

constexpr DWORD kReadChunk = 65536;

bool isAbsolute(const std::string& name) {
    if (name.starts_with("\\") || name.starts_with("/")) return true;
    return name.size() >= 2 && name[1] == ':';
}

// Only a file on a disk can be committed to it: a log written to NUL or to a
// device has nothing to commit, and refuses with whatever error its driver
// picks (Wine: access denied), so it is not asked.
DWORD flushFailure(const FlushCall& flush, HANDLE file) {
    if (GetFileType(file) != FILE_TYPE_DISK) return 0;
    return flush(file);
}

// Writes all of text, normally in one call. 0, or the error of the failure.
DWORD writeAll(HANDLE file, std::string_view text) {
    while (!text.empty()) {
        DWORD written = 0;
        const DWORD size = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1u << 30));
        if (!WriteFile(file, text.data(), size, &written, nullptr)) return GetLastError();
        if (written == 0) return ERROR_WRITE_FAULT;  // no progress: do not spin
        text.remove_prefix(written);
    }
    return 0;
}

DWORD readWhole(HANDLE file, std::string& content) {
    content.clear();
    std::string chunk(kReadChunk, '\0');
    for (;;) {
        DWORD count = 0;
        if (!ReadFile(file, chunk.data(), kReadChunk, &count, nullptr)) return GetLastError();
        if (count == 0) return 0;
        content.append(chunk, 0, count);
    }
}

}  // namespace

std::string fileFailure(const std::string& name, DWORD error) {
    std::string where = name;
    if (!isAbsolute(name)) {
        wchar_t folder[MAX_PATH];
        const DWORD length = GetCurrentDirectoryW(MAX_PATH, folder);
        if (length > 0 && length < MAX_PATH) {
            char narrow[4 * MAX_PATH];
            const int size = WideCharToMultiByte(CP_UTF8, 0, folder, static_cast<int>(length),
                                                 narrow, sizeof narrow, nullptr, nullptr);
            if (size > 0)
                where += " (in " + std::string(narrow, static_cast<std::size_t>(size)) + ")";
        }
    }
    return where + ": " + systemMessage(error);
}

DWORD flushToDisk(HANDLE file) {
    return FlushFileBuffers(file) ? 0 : GetLastError();
}

WinOutputFile::WinOutputFile(HANDLE file, std::string name, SecondsSource seconds, FlushCall flush)
    : file_(file),
      name_(std::move(name)),
      seconds_(std::move(seconds)),
      flush_(std::move(flush)),
      lastRequest_(seconds_()),
      flusher_([this] { flushLoop(); }) {}

WinOutputFile::~WinOutputFile() {
    std::string ignored;  // nobody is left to tell; close() reports to those who ask
    close(ignored);
}

std::string WinOutputFile::describe(DWORD error) const {
    return fileFailure(name_, error);
}

bool WinOutputFile::append(std::string_view text, std::string& reason) {
    if (closed_) {
        reason = name_ + ": the file is closed";
        return false;
    }
    // A commit that failed in the background means rows may be lost: say so now.
    if (const DWORD error = flushError_.load(); error != 0) {
        flushErrorReported_ = true;
        reason = describe(error);
        return false;
    }
    if (const DWORD error = writeAll(file_, text); error != 0) {
        reason = describe(error);
        return false;
    }
    if (seconds_() - lastRequest_ >= kFlushInterval) requestFlush();
    return true;
}

void WinOutputFile::requestFlush() {
    lastRequest_ = seconds_();
    ++flushRequests_;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        flushWanted_ = true;
    }
    wake_.notify_one();
}

// The background committer: sleeps until asked, then flushes with the lock
// released, so an append never waits for the disk.
void WinOutputFile::flushLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return flushWanted_ || stopping_; });
        if (stopping_) return;  // close() makes the last commit itself
        flushWanted_ = false;
        lock.unlock();
        const DWORD error = flushFailure(flush_, file_);
        DWORD none = 0;
        if (error != 0) flushError_.compare_exchange_strong(none, error);
        ++flushesDone_;  // after the error, so whoever sees the count sees the error too
        lock.lock();
    }
}

bool WinOutputFile::close(std::string& reason) {
    if (closed_) return true;
    closed_ = true;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    flusher_.join();
    // The first failure counts: a background one not yet told, then the last
    // commit, then the close itself.
    DWORD error = flushErrorReported_ ? 0 : flushError_.load();
    const DWORD lastFlush = flushFailure(flush_, file_);
    ++flushesDone_;
    if (error == 0) error = lastFlush;
    if (!CloseHandle(file_) && error == 0) error = GetLastError();
    file_ = INVALID_HANDLE_VALUE;
    if (error == 0) return true;
    reason = describe(error);
    return false;
}

WinFileSystem::WinFileSystem(SecondsSource seconds, FlushCall flush)
    : seconds_(std::move(seconds)), flush_(std::move(flush)) {}

std::unique_ptr<OutputFile> WinFileSystem::create(const std::string& name, std::string& reason) {
    // CREATE_ALWAYS gives "always a new, empty file": an old file of that name
    // loses all its content. Others may read it while it is written.
    const HANDLE file = CreateFileW(widen(name).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        reason = fileFailure(name, GetLastError());
        return nullptr;
    }
    try {
        return std::make_unique<WinOutputFile>(file, name, seconds_, flush_);
    } catch (const std::exception& error) {  // no memory or no thread for the committer
        reason = name + ": " + error.what();
        (void)CloseHandle(file);  // the reason above is the one that matters
        return nullptr;
    }
}

bool WinFileSystem::readAll(const std::string& name, std::string& content, std::string& reason) {
    const HANDLE file =
        CreateFileW(widen(name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        reason = fileFailure(name, GetLastError());
        return false;
    }
    const DWORD error = readWhole(file, content);
    // A file only read loses nothing if the close fails; the read's result stands.
    (void)CloseHandle(file);
    if (error == 0) return true;
    reason = fileFailure(name, error);
    return false;
}

}  // namespace ecm::windows
