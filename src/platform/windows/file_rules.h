// The rules of the Windows file adapter that need no Windows call: which full
// path names a device rather than a file (NUL, COM1, CON: Windows reserves those
// names in every folder), what a symbolic link's reparse data points at, how a
// name that is no regular file or that another run holds is told to the user,
// and where the shipped copy of a data file is looked for beside the program.
// Pure, so they are tested on any machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ecm::windows {

// What GetFullPathNameW's result says a name stands for. Windows maps "NUL",
// "nul.csv" (before Windows 11) or "COM3" in any folder to \\.\NUL and \\.\COM3.
enum class PathKind { File, NullDevice, OtherDevice };
PathKind pathKindOf(std::wstring_view fullPath);

// What a name that cannot be read or written as a regular file is.
enum class NotRegular { Folder, Device, Pipe, Other };
// "NAME is a folder, not a regular file"; "NAME is not a regular file" for Other.
std::string notRegularText(const std::string& name, NotRegular kind);

// The lock that marks a file another ecmlink is writing.
std::string lockedByAnotherRunText(const std::string& name);
// A file some other program holds open without letting others write it.
std::string openElsewhereText(const std::string& name);
// A file larger than a read may take.
std::string tooLargeText(const std::string& name, std::size_t maxBytes);

// What a symbolic link points at, from its reparse data (FSCTL_GET_REPARSE_POINT
// gives the bytes of a REPARSE_DATA_BUFFER, UTF-16 names in it): the target as
// a path the W calls take, and whether it starts in the link's own folder.
struct LinkTarget {
    std::wstring path;
    bool relative = false;
};
// False for any other kind of reparse point (a junction names a folder, which
// is never written as a file) and for data shorter than it says it is.
bool symbolicLinkTarget(std::string_view reparseData, LinkTarget& target);

// A whole-file lock would stop others reading the log while it is written, so
// the run's mark is one byte far past the end of any log: LockFileEx takes
// ranges beyond the end of a file, and reading the data never meets it.
inline constexpr std::uint64_t kRunLockOffset = 0x7FFF'FFFF'0000'0000ull;

// Where the shipped copy of `name` may be, for the program's folder, in order:
// beside the program (the release zip ships it there), then data\NAME beside
// a build folder at the top of the source tree.
// A full path as CreateFileW takes it at any length: one of MAX_PATH (260)
// characters or more gets the extended-length prefix (\\?\C:\..., or
// \\?\UNC\server\share\...), with which Windows takes it as it stands even
// where long paths are not enabled. Shorter paths, device paths (\\.\NUL) and
// paths with the prefix already stay as they are.
std::wstring extendedLengthPath(std::wstring_view fullPath);

// The line that copies the file at `path` into the working folder in cmd.exe:
// the path in double quotes (which no Windows name holds), so blanks and & in
// it stay part of it.
std::string cmdCopyCommand(const std::string& path);

std::vector<std::wstring> shippedCandidates(const std::wstring& programFolder,
                                            std::wstring_view name);

}  // namespace ecm::windows
