// Reading a log or a memory dump, the one place ecmlog calls the system
// itself: a regular file only. A device or a FIFO could feed it without end or wait for a writer
// for ever, and a folder holds no log, so each is refused before it is opened
// (a serial device, opened, would raise its modem lines) and once more, by its
// descriptor, after the open, in case the name changed in between.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/failure.h"

namespace ecm::ecmlog {

// What a file is read as, for the words of a refusal: what it should be,
// and the name ecmlink writes it under.
struct FileKind {
    std::string_view noun;
    std::string_view written;
};
inline constexpr FileKind kLogFile{"log", "ECMLOG.CSV"};
inline constexpr FileKind kDumpFile{"memory dump", "dump.txt"};

// The whole file, or the Failure: the name, what went wrong, and for a file
// that is no regular one what to name instead.
Result<std::string> readRegularFile(const std::string& path, const FileKind& kind);

// The size of the pieces the file is read in.
inline constexpr std::size_t kReadChunk = std::size_t{1} << 20;

// The file in pieces of a fixed size, each handed to `piece` and then
// overwritten, so that a file of any length is read in bounded memory.
// `piece` returns false to stop, which is no failure here (the caller knows why).
Status readRegularFileInPieces(const std::string& path, const FileKind& kind,
                               const std::function<bool(std::string_view)>& piece);

// The same in buffers the caller may keep, for pieces read on other threads:
// `piece` is given the buffer, its first `count` bytes read, and may swap it
// for another (of any size, made `size` again before the next read).
using BufferHandler = std::function<bool(std::string& buffer, std::size_t count)>;
Status readRegularFileInBuffers(const std::string& path, const FileKind& kind, std::size_t size,
                                const BufferHandler& piece);

// Whether the name is a folder (false for a missing name: the read says why).
bool isFolder(const std::string& path);

// The names of the regular files in the folder (not below it), each as
// FOLDER/NAME, in no particular order; or the Failure that names the folder.
Result<std::vector<std::string>> filesInFolder(const std::string& folder);

}  // namespace ecm::ecmlog
