#include "platform/windows/files.h"

#include <winioctl.h>

#include <algorithm>
#include <exception>
#include <string_view>
#include <utility>

#include "platform/windows/file_rules.h"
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
DWORD writeAll(const WriteCall& write, HANDLE file, std::string_view text) {
    while (!text.empty()) {
        DWORD written = 0;
        const DWORD size = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1u << 30));
        if (!write(file, text.data(), size, &written)) return GetLastError();
        if (written == 0) return ERROR_WRITE_FAULT;  // no progress: do not spin
        text.remove_prefix(written);
    }
    return 0;
}

// 0, or the error of the failure (ERROR_FILE_TOO_LARGE when the file holds
// more than maxBytes, even if it grew after its size was looked at).
DWORD readWhole(HANDLE file, std::string& content, std::size_t maxBytes) {
    content.clear();
    std::string chunk(kReadChunk, '\0');
    for (;;) {
        DWORD count = 0;
        if (!ReadFile(file, chunk.data(), kReadChunk, &count, nullptr)) return GetLastError();
        if (count == 0) return 0;
        content.append(chunk, 0, count);
        if (content.size() > maxBytes) return ERROR_FILE_TOO_LARGE;
    }
}

}  // namespace

std::string fileFailure(const std::string& name, DWORD error) {
    std::string where = name;
    if (!isAbsolute(name)) {
        // The folder at any length: asked for its size first.
        const DWORD needed = GetCurrentDirectoryW(0, nullptr);
        std::wstring folder(needed, L'\0');
        const DWORD length = needed > 0 ? GetCurrentDirectoryW(needed, folder.data()) : 0;
        if (length > 0 && length < needed) {
            folder.resize(length);
            where += " (in " + narrow(folder) + ")";
        }
    }
    return where + ": " + systemMessage(error);
}

DWORD flushToDisk(HANDLE file) {
    return FlushFileBuffers(file) ? 0 : GetLastError();
}

BOOL writeToFile(HANDLE file, const char* data, DWORD size, DWORD* written) {
    return WriteFile(file, data, size, written, nullptr);
}

WinOutputFile::WinOutputFile(HANDLE file, std::string name, SecondsSource seconds, FlushCall flush,
                             WriteCall write)
    : file_(file),
      name_(std::move(name)),
      seconds_(std::move(seconds)),
      flush_(std::move(flush)),
      write_(std::move(write)),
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
    if (const DWORD error = writeAll(write_, file_, text); error != 0) {
        reason = describe(error) + cutBack();
        return false;
    }
    written_ += text.size();
    if (text.ends_with('\n')) wholeLines_ = written_;
    if (seconds_() - lastRequest_ >= kFlushInterval) requestFlush();
    return true;
}

// After a failed write the file may end in part of a line (a disk that filled
// up): take it back to its last whole line, so whoever reads it later finds
// only complete rows.
std::string WinOutputFile::cutBack() {
    if (GetFileType(file_) != FILE_TYPE_DISK) return {};  // NUL keeps nothing
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(wholeLines_);
    if (!SetFilePointerEx(file_, end, nullptr, FILE_BEGIN) || !SetEndOfFile(file_))
        return "; cutting it back to its last whole line failed too: " +
               systemMessage(GetLastError());
    return "; the file ends with its last whole line";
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

namespace {

using Verdict = OutputNameCheck::Verdict;

std::wstring fullPathOf(const std::wstring& name) {
    const DWORD needed = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return name;
    std::wstring full(needed, L'\0');
    const DWORD length = GetFullPathNameW(name.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed) return name;
    full.resize(length);
    return full;
}

// The name as CreateFileW opens it at any length (a long path is made full
// and prefixed; any other stays as it is, relative or not).
std::wstring openable(const std::wstring& name) {
    const std::wstring full = fullPathOf(name);
    const std::wstring extended = extendedLengthPath(full);
    return extended == full ? name : extended;
}

bool notFound(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// What an open handle is when it is no file on a disk.
NotRegular kindOf(HANDLE file) {
    switch (GetFileType(file)) {
        case FILE_TYPE_CHAR:
            return NotRegular::Device;
        case FILE_TYPE_PIPE:
            return NotRegular::Pipe;
        default:
            return NotRegular::Other;
    }
}

// Opens for reading the attributes only, with every kind of sharing, so it
// disturbs no one: for telling which file a name stands for.
HANDLE openForIdentity(const std::wstring& name) {
    // FILE_FLAG_BACKUP_SEMANTICS: a folder opens too.
    return CreateFileW(openable(name).c_str(), FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The volume and file index of what a name stands for: the same for every
// name of one file, hard links and followed symbolic links included.
struct FileIdentity {
    DWORD volume = 0;
    DWORD indexHigh = 0;
    DWORD indexLow = 0;
    bool operator==(const FileIdentity&) const = default;
};

bool identityOf(const std::wstring& name, FileIdentity& identity) {
    const HANDLE file = openForIdentity(name);
    if (file == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(file, &info) != FALSE;
    (void)CloseHandle(file);  // only read: nothing is lost if this fails
    identity = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    return known;
}

// As many links as the system follows for one name.
constexpr int kMostLinks = 63;

std::wstring folderPartOf(const std::wstring& fullPath) {
    return fullPath.substr(0, fullPath.find_last_of(L'\\') + 1);
}

// A symbolic link at `fullPath` replaced by the full path of its target, also
// one that is not there: the reparse data says where it points.
bool followLink(std::wstring& fullPath) {
    const DWORD attributes = GetFileAttributesW(fullPath.c_str());
    // INVALID_FILE_ATTRIBUTES: nothing there yet (or nothing to be looked at,
    // which opening it tells in its own words); either way no link to follow.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        return false;
    const HANDLE link =
        CreateFileW(fullPath.c_str(), FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (link == INVALID_HANDLE_VALUE) return false;
    std::string data(MAXIMUM_REPARSE_DATA_BUFFER_SIZE, '\0');
    DWORD size = 0;
    const bool read = DeviceIoControl(link, FSCTL_GET_REPARSE_POINT, nullptr, 0, data.data(),
                                      static_cast<DWORD>(data.size()), &size, nullptr) != FALSE;
    (void)CloseHandle(link);  // only read: nothing is lost if this fails
    LinkTarget target;
    if (!read || !symbolicLinkTarget(std::string_view(data).substr(0, size), target)) return false;
    fullPath = fullPathOf(target.relative ? folderPartOf(fullPath) + target.path : target.path);
    return true;
}

// The folder's path as the disk has it, links and junctions on the way
// resolved; empty when it cannot be opened.
std::wstring finalPathOf(const std::wstring& folder) {
    const HANDLE handle = openForIdentity(folder);
    if (handle == INVALID_HANDLE_VALUE) return {};
    std::wstring path(MAX_PATH, L'\0');
    DWORD length = 0;
    for (;;) {
        const DWORD flags = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
        length =
            GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), flags);
        if (length < path.size()) break;
        path.resize(length);  // too small: the length asked for, with its terminator
    }
    (void)CloseHandle(handle);  // only read: nothing is lost if this fails
    path.resize(length);        // 0 when it failed
    while (!path.empty() && path.back() == L'\\') path.pop_back();
    return path;
}

// Where a name leads, whether or not a file is there yet: a symbolic link
// followed to its target, then the folder as the disk has it joined to the
// last part. GetFullPathNameW has taken both kinds of slash, "." and "..",
// the working folder and the trailing dots Windows drops. Empty when the
// folder cannot be opened: nothing can be made under that name then.
std::wstring placeOf(const std::wstring& name) {
    std::wstring full = fullPathOf(name);
    int links = 0;
    while (links < kMostLinks && followLink(full)) ++links;
    const std::size_t slash = full.find_last_of(L'\\');
    if (slash == std::wstring::npos) return {};
    const std::wstring folder = finalPathOf(full.substr(0, slash + 1));
    if (folder.empty()) return {};
    return folder + full.substr(slash);
}

// Names are the same on Windows in any case, as the file system compares them.
bool samePlace(const std::wstring& a, const std::wstring& b) {
    return !a.empty() && CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// Takes the run's lock mark on an open handle: 0, or the error (ERROR_LOCK_VIOLATION:
// another run holds it). The mark goes with the handle when it is closed.
DWORD takeRunLock(HANDLE file) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(kRunLockOffset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(kRunLockOffset >> 32);
    if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
        return 0;
    return GetLastError();
}

// Whether another run writes the file, looked at through a handle of our own
// that reads nothing: false also when the file cannot be opened for that.
bool lockedByAnotherRun(const std::wstring& name) {
    const HANDLE file = CreateFileW(openable(name).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool held = takeRunLock(file) == ERROR_LOCK_VIOLATION;
    (void)CloseHandle(file);  // only read, and the mark taken goes with it
    return held;
}

// Opens (or makes) an output file and makes it new and empty, but only once it
// is known to be a file on a disk that no other run holds: an open that keeps
// the content (OPEN_ALWAYS), the lock mark, then the truncation. NUL is shared
// by every run and never marked. INVALID_HANDLE_VALUE with the reason.
HANDLE openOutput(const std::string& name, std::string& reason) {
    const std::wstring wide = widen(name);
    const PathKind kind = pathKindOf(fullPathOf(wide));
    if (kind == PathKind::OtherDevice) {
        // Never opened: a COM port would see its modem lines change.
        reason = notRegularText(name, NotRegular::Device);
        return INVALID_HANDLE_VALUE;
    }
    const DWORD attributes = GetFileAttributesW(openable(wide).c_str());
    if (kind == PathKind::File && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        reason = notRegularText(name, NotRegular::Folder);
        return INVALID_HANDLE_VALUE;
    }
    // Others may read the file while it is written, but not write it.
    const HANDLE file = CreateFileW(openable(wide).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_SHARING_VIOLATION)
            reason =
                lockedByAnotherRun(wide) ? lockedByAnotherRunText(name) : openElsewhereText(name);
        else
            reason = fileFailure(name, error);
        return INVALID_HANDLE_VALUE;
    }
    auto refuse = [&](std::string why) {
        reason = std::move(why);
        (void)CloseHandle(file);  // nothing was written; the reason is what matters
        return INVALID_HANDLE_VALUE;
    };
    if (kind == PathKind::NullDevice) return file;
    if (GetFileType(file) != FILE_TYPE_DISK) return refuse(notRegularText(name, kindOf(file)));
    if (const DWORD error = takeRunLock(file); error != 0)
        return refuse(error == ERROR_LOCK_VIOLATION ? lockedByAnotherRunText(name)
                                                    : fileFailure(name, error));
    if (!SetEndOfFile(file)) return refuse(fileFailure(name, GetLastError()));  // at offset 0
    return file;
}

}  // namespace

WinFileSystem::WinFileSystem(SecondsSource seconds, FlushCall flush, WriteCall write)
    : seconds_(std::move(seconds)), flush_(std::move(flush)), write_(std::move(write)) {}

std::unique_ptr<OutputFile> WinFileSystem::create(const std::string& name, std::string& reason) {
    const HANDLE file = openOutput(name, reason);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    try {
        return std::make_unique<WinOutputFile>(file, name, seconds_, flush_, write_);
    } catch (const std::exception& error) {  // no memory or no thread for the committer
        reason = name + ": " + error.what();
        (void)CloseHandle(file);  // the reason above is the one that matters
        return nullptr;
    }
}

OutputNameCheck WinFileSystem::checkOutputName(const std::string& name,
                                               const std::vector<FileInUse>& others) {
    const std::wstring wide = widen(name);
    const PathKind kind = pathKindOf(fullPathOf(wide));
    if (kind == PathKind::NullDevice) return {};
    if (kind == PathKind::OtherDevice)
        return {Verdict::Refused, notRegularText(name, NotRegular::Device)};
    // By where the names lead, whether or not the files are there yet: a log
    // made under the dump file's name would end the run at the dump.
    const std::wstring place = placeOf(wide);
    for (const FileInUse& other : others) {
        if (samePlace(place, placeOf(widen(other.name))))
            return {Verdict::Refused, name + " is " + other.role};
    }
    const DWORD attributes = GetFileAttributesW(openable(wide).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        // A file that is not there yet, and not where the run's own files go,
        // harms nothing; create() tells whether it can be made. Any other
        // failure already says why it cannot be used.
        const DWORD error = GetLastError();
        if (notFound(error)) return {};
        return {Verdict::Refused, fileFailure(name, error)};
    }
    // By identity, for names that are there: a hard link has a place of its own.
    FileIdentity identity;
    if (identityOf(wide, identity)) {
        for (const FileInUse& other : others) {
            FileIdentity used;
            if (identityOf(widen(other.name), used) && used == identity)
                return {Verdict::Refused, name + " is " + other.role};
        }
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return {Verdict::Refused, notRegularText(name, NotRegular::Folder)};
    if (lockedByAnotherRun(wide)) return {Verdict::InUse, lockedByAnotherRunText(name)};
    return {};
}

bool WinFileSystem::readAll(const std::string& name, std::string& content, std::string& reason,
                            std::size_t maxBytes) {
    const std::wstring wide = widen(name);
    const PathKind kind = pathKindOf(fullPathOf(wide));
    if (kind == PathKind::OtherDevice) {
        reason = notRegularText(name, NotRegular::Device);
        return false;
    }
    const DWORD attributes = GetFileAttributesW(openable(wide).c_str());
    if (kind == PathKind::File && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        reason = notRegularText(name, NotRegular::Folder);
        return false;
    }
    // A file another program writes can still be read.
    const HANDLE file =
        CreateFileW(openable(wide).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        reason = fileFailure(name, GetLastError());
        return false;
    }
    DWORD error = 0;
    bool regular = kind == PathKind::NullDevice || GetFileType(file) == FILE_TYPE_DISK;
    if (regular && kind == PathKind::File) {
        // Refused before a byte is read; readWhole checks again as it reads.
        LARGE_INTEGER size{};
        if (!GetFileSizeEx(file, &size))
            error = GetLastError();
        else if (static_cast<unsigned long long>(size.QuadPart) > maxBytes)
            error = ERROR_FILE_TOO_LARGE;
    }
    if (regular && error == 0) error = readWhole(file, content, maxBytes);
    const NotRegular what = regular ? NotRegular::Other : kindOf(file);
    // A file only read loses nothing if the close fails; the read's result stands.
    (void)CloseHandle(file);
    if (regular && error == 0) return true;
    if (!regular)
        reason = notRegularText(name, what);
    else if (error == ERROR_FILE_TOO_LARGE)
        reason = tooLargeText(name, maxBytes);
    else
        reason = fileFailure(name, error);
    return false;
}

std::string WinFileSystem::fullPath(const std::string& name) {
    return narrow(fullPathOf(widen(name)));
}

bool WinFileSystem::missing(const std::string& name) {
    return GetFileAttributesW(openable(widen(name)).c_str()) == INVALID_FILE_ATTRIBUTES &&
           notFound(GetLastError());
}

std::string WinFileSystem::copyHereCommand(const std::string& path) {
    return cmdCopyCommand(path);
}

std::string WinFileSystem::shippedCopy(const std::string& name) {
    // The program's own file; a path longer than this buffer is not guessed at.
    std::wstring program(32768, L'\0');
    const DWORD length =
        GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size()));
    if (length == 0 || length >= program.size()) return {};
    program.resize(length);
    const std::size_t folderEnd = program.find_last_of(L"\\/");
    if (folderEnd == std::wstring::npos) return {};
    for (const std::wstring& candidate :
         shippedCandidates(program.substr(0, folderEnd), widen(name))) {
        const std::wstring plain = fullPathOf(candidate);
        const DWORD attributes = GetFileAttributesW(plain.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            return narrow(plain);
    }
    return {};
}

}  // namespace ecm::windows
