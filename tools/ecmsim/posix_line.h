// The simulator's end of the line on Linux: a pseudo-terminal whose slave
// path the monitor opens, or a real serial device at 8192 baud. For a pty the
// simulator keeps a slave descriptor of its own open, so the master never
// reads EIO while the monitor closes and reopens the port.
#pragma once

#include <cstddef>
#include <string>

#include "platform/failure.h"

namespace ecm::sim {

struct Line {
    int fd = -1;           // read and write here (pty master or device), non-blocking
    int slaveKeepFd = -1;  // pty only: held open, never read
    std::string path;      // what ECM_PORT should name
};

Status openPseudoTerminal(Line& line);
Status openSerialDevice(const std::string& devicePath, Line& line);
Status closeLine(Line& line);

// Bytes sent that the monitor has not read yet (pty only; 0 for a device or
// when it cannot be told).
std::size_t unreadByMonitor(const Line& line);

// A symbolic link at `linkPath` to `target`. A stale symbolic link there is
// replaced; any other file is left alone and refused.
Status makeLink(const std::string& linkPath, const std::string& target);
// Removes the link if it still points at `target`; one that is gone or now
// points elsewhere is left as it is.
Status removeLink(const std::string& linkPath, const std::string& target);

}  // namespace ecm::sim
