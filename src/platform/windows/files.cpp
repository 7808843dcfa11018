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
Status commit(const FlushCall& flush, HANDLE file) {
    if (GetFileType(file) != FILE_TYPE_DISK) return {};
    return flush(file);
}

// A failure with the Windows error of the call that failed, for a caller that
// decides by it; its text is the system's.
Failure systemFailure(DWORD error) {
    return {systemMessage(error), static_cast<int>(error)};
}

// Writes all of text, normally in one call; a failure carries the error.
Status writeAll(const WriteCall& write, HANDLE file, std::string_view text) {
    while (!text.empty()) {
        DWORD written = 0;
        const DWORD size = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1u << 30));
        if (!write(file, text.data(), size, &written)) return systemFailure(GetLastError());
        if (written == 0) return systemFailure(ERROR_WRITE_FAULT);  // no progress: do not spin
        text.remove_prefix(written);
    }
    return {};
}

// What the file holds, or a failure with the error (ERROR_FILE_TOO_LARGE when
// it holds more than maxBytes, even if it grew after its size was looked at).
// With `startOnly`, a larger file gives its first maxBytes instead.
Result<std::string> readWhole(HANDLE file, std::size_t maxBytes, bool startOnly = false) {
    std::string content;
    std::string chunk(kReadChunk, '\0');
    for (;;) {
        DWORD count = 0;
        if (!ReadFile(file, chunk.data(), kReadChunk, &count, nullptr))
            return systemFailure(GetLastError());
        if (count == 0) return content;
        content.append(chunk, 0, count);
        if (content.size() > maxBytes && startOnly) {
            content.resize(maxBytes);
            return content;
        }
        if (content.size() > maxBytes) return systemFailure(ERROR_FILE_TOO_LARGE);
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

Status flushToDisk(HANDLE file) {
    if (FlushFileBuffers(file)) return {};
    return systemFailure(GetLastError());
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
    // Nobody is left to tell; close() reports to those who ask.
    static_cast<void>(close());
}

Failure WinOutputFile::describe(DWORD error) const {
    return {fileFailure(name_, error), static_cast<int>(error)};
}

Status WinOutputFile::append(std::string_view text) {
    if (closed_) return Failure{name_ + ": the file is closed"};
    // A commit that failed in the background means rows may be lost: say so now.
    if (const DWORD error = flushError_.load(); error != 0) {
        flushErrorReported_ = true;
        return describe(error);
    }
    if (const Status written = writeAll(write_, file_, text); !written) {
        Failure told = describe(static_cast<DWORD>(written.code()));
        told.problem += cutBack();
        return told;
    }
    written_ += text.size();
    if (text.ends_with('\n')) wholeLines_ = written_;
    if (seconds_() - lastRequest_ >= kFlushInterval) requestFlush();
    return {};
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
        const auto error = static_cast<DWORD>(commit(flush_, file_).code());
        DWORD none = 0;
        if (error != 0) flushError_.compare_exchange_strong(none, error);
        ++flushesDone_;  // after the error, so whoever sees the count sees the error too
        lock.lock();
    }
}

Status WinOutputFile::close() {
    if (closed_) return {};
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
    const auto lastFlush = static_cast<DWORD>(commit(flush_, file_).code());
    ++flushesDone_;
    if (error == 0) error = lastFlush;
    if (!CloseHandle(file_) && error == 0) error = GetLastError();
    file_ = INVALID_HANDLE_VALUE;
    if (error == 0) return {};
    return describe(error);
}

namespace {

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
    static_cast<void>(CloseHandle(file));  // only read: nothing is lost if this fails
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
    static_cast<void>(CloseHandle(link));  // only read: nothing is lost if this fails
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
    static_cast<void>(CloseHandle(handle));  // only read: nothing is lost if this fails
    path.resize(length);                     // 0 when it failed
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

// Takes the run's lock mark on an open handle; a failure carries the error
// (ERROR_LOCK_VIOLATION: another run holds it). The mark goes with the handle
// when it is closed.
Status takeRunLock(HANDLE file) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(kRunLockOffset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(kRunLockOffset >> 32);
    if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
        return {};
    return systemFailure(GetLastError());
}

// Whether another run writes the file, looked at through a handle of our own
// that reads nothing: false also when the file cannot be opened for that.
bool lockedByAnotherRun(const std::wstring& name) {
    const HANDLE file = CreateFileW(openable(name).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool held = takeRunLock(file).code() == ERROR_LOCK_VIOLATION;
    static_cast<void>(CloseHandle(file));  // only read, and the mark taken goes with it
    return held;
}

// Opens (or makes) an output file and makes it new and empty, but only once it
// is known to be a file on a disk that no other run holds: an open that keeps
// the content (OPEN_ALWAYS), the lock mark, then the truncation. NUL is shared
// by every run and never marked. The handle, or why not.
Result<HANDLE> openOutput(const std::string& name) {
    const std::wstring wide = widen(name);
    const PathKind kind = pathKindOf(fullPathOf(wide));
    // Never opened: a COM port would see its modem lines change.
    if (kind == PathKind::OtherDevice) return Failure{notRegularText(name, NotRegular::Device)};
    const DWORD attributes = GetFileAttributesW(openable(wide).c_str());
    if (kind == PathKind::File && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return Failure{notRegularText(name, NotRegular::Folder)};
    }
    // Others may read the file while it is written, but not write it.
    const HANDLE file = CreateFileW(openable(wide).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        const int code = static_cast<int>(error);
        if (error != ERROR_SHARING_VIOLATION) return Failure{fileFailure(name, error), code};
        if (lockedByAnotherRun(wide)) return Failure{lockedByAnotherRunText(name), code};
        return Failure{openElsewhereText(name), code};
    }
    auto refuse = [&](std::string why, DWORD error) -> Result<HANDLE> {
        static_cast<void>(CloseHandle(file));  // nothing was written; the reason is what matters
        return Failure{std::move(why), static_cast<int>(error)};
    };
    if (kind == PathKind::NullDevice) return file;
    if (GetFileType(file) != FILE_TYPE_DISK) return refuse(notRegularText(name, kindOf(file)), 0);
    if (const Status locked = takeRunLock(file); !locked) {
        const auto error = static_cast<DWORD>(locked.code());
        return refuse(
            error == ERROR_LOCK_VIOLATION ? lockedByAnotherRunText(name) : fileFailure(name, error),
            error);
    }
    if (!SetEndOfFile(file)) {  // at offset 0
        const DWORD error = GetLastError();
        return refuse(fileFailure(name, error), error);
    }
    return file;
}

// A file on a disk (or NUL) whole: a file larger than maxBytes is refused
// before a byte is read, and readWhole checks again as it reads.
Result<std::string> readRegular(HANDLE file, PathKind kind, std::size_t maxBytes, bool startOnly) {
    if (startOnly) return readWhole(file, maxBytes, true);
    if (kind == PathKind::File) {
        LARGE_INTEGER size{};
        if (!GetFileSizeEx(file, &size)) return systemFailure(GetLastError());
        if (static_cast<unsigned long long>(size.QuadPart) > maxBytes)
            return systemFailure(ERROR_FILE_TOO_LARGE);
    }
    return readWhole(file, maxBytes);
}

}  // namespace

WinFileSystem::WinFileSystem(SecondsSource seconds, FlushCall flush, WriteCall write)
    : seconds_(std::move(seconds)), flush_(std::move(flush)), write_(std::move(write)) {}

Result<std::unique_ptr<OutputFile>> WinFileSystem::create(const std::string& name) {
    const Result<HANDLE> file = openOutput(name);
    if (!file) return file.failure();
    try {
        return std::unique_ptr<OutputFile>(
            std::make_unique<WinOutputFile>(*file, name, seconds_, flush_, write_));
    } catch (const std::exception& error) {     // no memory or no thread for the committer
        static_cast<void>(CloseHandle(*file));  // the reason below is the one that matters
        return Failure{name + ": " + error.what()};
    }
}

Status WinFileSystem::checkOutputName(const std::string& name,
                                      const std::vector<FileInUse>& others) {
    const std::wstring wide = widen(name);
    const PathKind kind = pathKindOf(fullPathOf(wide));
    if (kind == PathKind::NullDevice) return {};
    if (kind == PathKind::OtherDevice) return Failure{notRegularText(name, NotRegular::Device)};
    // By where the names lead, whether or not the files are there yet: a log
    // made under the dump file's name would end the run at the dump.
    const std::wstring place = placeOf(wide);
    for (const FileInUse& other : others) {
        if (samePlace(place, placeOf(widen(other.name))))
            return Failure{name + " is " + other.role};
    }
    const DWORD attributes = GetFileAttributesW(openable(wide).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        // A file that is not there yet, and not where the run's own files go,
        // harms nothing; create() tells whether it can be made. Any other
        // failure already says why it cannot be used.
        const DWORD error = GetLastError();
        if (notFound(error)) return {};
        return Failure{fileFailure(name, error), static_cast<int>(error)};
    }
    // By identity, for names that are there: a hard link has a place of its own.
    FileIdentity identity;
    if (identityOf(wide, identity)) {
        for (const FileInUse& other : others) {
            FileIdentity used;
            if (identityOf(widen(other.name), used) && used == identity)
                return Failure{name + " is " + other.role};
        }
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return Failure{notRegularText(name, NotRegular::Folder)};
    if (lockedByAnotherRun(wide)) return Failure{lockedByAnotherRunText(name), kNameInUse};
    return {};
}

namespace {

// readAll and readStart: a regular file (or NUL), whole or its start.
Result<std::string> readNamed(const std::string& name, std::size_t maxBytes, bool startOnly) {
    const std::wstring wide = widen(name);
    const PathKind kind = pathKindOf(fullPathOf(wide));
    if (kind == PathKind::OtherDevice) return Failure{notRegularText(name, NotRegular::Device)};
    const DWORD attributes = GetFileAttributesW(openable(wide).c_str());
    if (kind == PathKind::File && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return Failure{notRegularText(name, NotRegular::Folder)};
    }
    // A file another program writes can still be read.
    const HANDLE file =
        CreateFileW(openable(wide).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return Failure{fileFailure(name, error), static_cast<int>(error)};
    }
    const bool regular = kind == PathKind::NullDevice || GetFileType(file) == FILE_TYPE_DISK;
    const NotRegular what = regular ? NotRegular::Other : kindOf(file);
    Result<std::string> content =
        regular ? readRegular(file, kind, maxBytes, startOnly) : std::string();
    // A file only read loses nothing if the close fails; the read's result stands.
    static_cast<void>(CloseHandle(file));
    if (!regular) return Failure{notRegularText(name, what)};
    if (content) return content;
    const auto error = static_cast<DWORD>(content.code());
    if (error == ERROR_FILE_TOO_LARGE) return Failure{tooLargeText(name, maxBytes), content.code()};
    return Failure{fileFailure(name, error), content.code()};
}

}  // namespace

Result<std::string> WinFileSystem::readAll(const std::string& name, std::size_t maxBytes) {
    return readNamed(name, maxBytes, false);
}

Result<std::string> WinFileSystem::readStart(const std::string& name, std::size_t maxBytes) {
    return readNamed(name, maxBytes, true);
}

Status WinFileSystem::renameFile(const std::string& name, const std::string& newName) {
    // Without MOVEFILE_REPLACE_EXISTING a name that is taken is refused.
    if (MoveFileExW(openable(widen(name)).c_str(), openable(widen(newName)).c_str(), 0)) return {};
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
        return Failure{newName + " is there already", kNameTaken};
    return Failure{"cannot rename " + fileFailure(name, error) + " (to " + newName + ")",
                   static_cast<int>(error)};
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
