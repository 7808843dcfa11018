/*
 * Works out what Windows paths and link data mean, and builds the paths and messages that go with
 * them, purely from the strings and bytes passed in, without touching the disk. The path functions
 * go by prefixes written with backslashes, so they rely on being given full paths. Link data is
 * checked for size and tag before the name is read out of it. No state is shared, so the functions
 * can be called in any order.
 */
#include "platform/windows/file_rules.h"

namespace ecm::windows {
namespace {

bool isAsciiLetter(wchar_t c) {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
}

// Device names are ASCII, and Windows takes them in either case.
bool sameLetters(std::wstring_view text, std::wstring_view upper) {
    // Only `text` is folded to capitals, so `upper` must already be in them.
    if (text.size() != upper.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i] >= L'a' && text[i] <= L'z' ? text[i] - L'a' + L'A' : text[i];
        if (c != upper[i]) return false;
    }
    return true;
}

// Where a symbolic link's REPARSE_DATA_BUFFER keeps what is read here, in
// bytes: the tag, the offset (within the path buffer) and length of the name
// the system follows, the flags, and the path buffer.
constexpr std::uint32_t kSymbolicLinkTag = 0xA000000C;  // IO_REPARSE_TAG_SYMLINK
constexpr std::uint32_t kRelativeFlag = 1;              // SYMLINK_FLAG_RELATIVE
constexpr std::size_t kSubstituteOffsetAt = 8;
constexpr std::size_t kSubstituteLengthAt = 10;
constexpr std::size_t kFlagsAt = 16;
constexpr std::size_t kPathBufferAt = 20;

// Goes from the last byte down to the first: 0C 00 00 A0 gives 0xA000000C. The caller must make
// sure that `at + size` lies within `bytes`.
std::uint32_t littleEndian(std::string_view bytes, std::size_t at, std::size_t size) {
    std::uint32_t value = 0;
    for (std::size_t i = size; i-- > 0;)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// What the system prefixes an absolute target with: \??\C:\... is C:\...,
// \??\UNC\server\share is \\server\share.
std::wstring withoutNtPrefix(const std::wstring& path) {
    // Tested before the shorter prefix, which this one also begins with; otherwise a share would
    // come out as UNC\server\share.
    if (path.starts_with(L"\\??\\UNC\\")) return L"\\\\" + path.substr(8);
    if (path.starts_with(L"\\??\\")) return path.substr(4);
    return path;
}

}  // namespace

bool symbolicLinkTarget(std::string_view reparseData, LinkTarget& target) {
    // The fixed fields end where the path buffer starts, so this one check covers the reads of
    // tag, offset, length and flags.
    if (reparseData.size() < kPathBufferAt) return false;
    if (littleEndian(reparseData, 0, 4) != kSymbolicLinkTag) return false;
    const std::size_t offset = littleEndian(reparseData, kSubstituteOffsetAt, 2);
    const std::size_t length = littleEndian(reparseData, kSubstituteLengthAt, 2);
    // The name is in two-byte units, so an odd length is refused. Offset and length are at most
    // 65535 each, so the sum cannot wrap; offset 8 with length 12 needs at least 40 bytes.
    if (length % 2 != 0 || kPathBufferAt + offset + length > reparseData.size()) return false;
    std::wstring path;
    for (std::size_t at = kPathBufferAt + offset; at < kPathBufferAt + offset + length; at += 2)
        path.push_back(static_cast<wchar_t>(littleEndian(reparseData, at, 2)));
    if (path.empty()) return false;
    const bool relative = (littleEndian(reparseData, kFlagsAt, 4) & kRelativeFlag) != 0;
    // A relative target is kept exactly as stored. `target` is written only on success.
    target = {relative ? path : withoutNtPrefix(path), relative};
    return true;
}

PathKind pathKindOf(std::wstring_view fullPath) {
    constexpr std::wstring_view kDeviceSpace = L"\\\\.\\";
    // A bare NUL lacks this prefix and counts as a file, so a name must be made a full path first.
    if (!fullPath.starts_with(kDeviceSpace)) return PathKind::File;
    const std::wstring_view device = fullPath.substr(kDeviceSpace.size());
    if (sameLetters(device, L"NUL")) return PathKind::NullDevice;
    // \\.\C:\folder\log.csv is a file on drive C:, written the long way.
    const bool drivePath =
        device.size() > 3 && isAsciiLetter(device[0]) && device[1] == L':' && device[2] == L'\\';
    return drivePath ? PathKind::File : PathKind::OtherDevice;
}

std::string notRegularText(const std::string& name, NotRegular kind) {
    switch (kind) {
        case NotRegular::Folder:
            return name + " is a folder, not a regular file";
        case NotRegular::Device:
            return name + " is a device, not a regular file";
        case NotRegular::Pipe:
            return name + " is a pipe, not a regular file";
        case NotRegular::Other:
            break;
    }
    return name + " is not a regular file";
}

std::string lockedByAnotherRunText(const std::string& name) {
    return name + " is in use: another ecmlink is writing it";
}

std::string openElsewhereText(const std::string& name) {
    return name + " is open in another program (close it there, or type another name)";
}

std::string tooLargeText(const std::string& name, std::size_t maxBytes) {
    return name + " is larger than " + std::to_string(maxBytes) + " bytes";
}

std::wstring extendedLengthPath(std::wstring_view fullPath) {
    constexpr std::size_t kMaxPath = 260;
    // The limit includes the terminating null: 259 characters pass unchanged, 260 get the prefix.
    // A path that already has a prefix is returned as it is, so a second call changes nothing.
    if (fullPath.size() < kMaxPath || fullPath.starts_with(L"\\\\?\\") ||
        fullPath.starts_with(L"\\\\.\\"))
        return std::wstring(fullPath);
    // The prefix takes the place of the two leading backslashes: \\server\share becomes
    // \\?\UNC\server\share.
    if (fullPath.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + std::wstring(fullPath.substr(2));
    const bool drivePath = fullPath.size() >= 3 && fullPath[1] == L':' && fullPath[2] == L'\\';
    return drivePath ? L"\\\\?\\" + std::wstring(fullPath) : std::wstring(fullPath);
}

std::string cmdCopyCommand(const std::string& path) {
    // The quotes keep a path with spaces as one argument; the dot is the current folder.
    return "copy \"" + path + "\" .";
}

std::vector<std::wstring> shippedCandidates(const std::wstring& programFolder,
                                            std::wstring_view name) {
    if (programFolder.empty()) return {};
    std::wstring folder = programFolder;
    while (folder.size() > 1 && (folder.back() == L'\\' || folder.back() == L'/'))
        folder.pop_back();
    std::vector<std::wstring> candidates;
    candidates.push_back(folder + L"\\" + std::wstring(name));
    // build-windows\ecmlink.exe -> data\NAME of the source tree.
    const std::size_t parentEnd = folder.find_last_of(L"\\/");
    // A folder with no separator, or only a leading one as in \app, gets no second candidate.
    if (parentEnd != std::wstring::npos && parentEnd > 0)
        candidates.push_back(folder.substr(0, parentEnd) + L"\\data\\" + std::wstring(name));
    return candidates;
}

}  // namespace ecm::windows
