// Reading the log, the one place ecmlog calls the system itself: a regular
// file only. A device or a FIFO could feed it without end or wait for a writer
// for ever, and a folder holds no log, so each is refused before it is opened
// (a serial device, opened, would raise its modem lines) and once more, by its
// descriptor, after the open, in case the name changed in between.
#pragma once

#include <string>

namespace ecm::ecmlog {

// The whole file, or false with the reason: the name, what went wrong, and
// for a file that is no regular one what to name instead.
bool readRegularFile(const std::string& path, std::string& contents, std::string& reason);

}  // namespace ecm::ecmlog
