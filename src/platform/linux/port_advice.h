// What a user can do about a serial port that does not open, in one line that
// fits the screen: the reason names the device, this says the next step.
// Pure: the device name and the error number in, the advice out.
#pragma once

#include <string>

namespace ecm::posix {

// Advice for a device that open(2) refused with `error`, or empty when there
// is nothing to add to the reason.
std::string adviceForOpenError(const std::string& device, int error);

// Advice for a device that another program holds, or that carries the
// kernel's exclusive mark.
std::string adviceForDeviceInUse();
std::string adviceForExclusiveMark();

// Advice for a port that is this program's own terminal.
std::string adviceForOwnTerminal();

}  // namespace ecm::posix
