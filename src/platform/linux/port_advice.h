// What a user can do about a serial port that does not open, in one line that
// fits the screen: the reason names the device, this says the next step. And
// what the user is told about the rate of a port that did open.
// The rules are pure (the device name and the error number, the groups or
// the rate in, the text out); only readDeviceAccess asks the system.
#pragma once

#include <string>

namespace ecm::posix {

// What decides the advice for a device the user may not open: its group, and
// whether the user is in it now (this login) or only in the group database
// (a later login would be).
struct DeviceAccess {
    std::string group;  // the device's group by name; empty when it cannot be told
    bool inGroupNow = false;
    bool inGroupListed = false;
    std::string user;  // the login name, for a command to type as root
    bool sudoThere = false;
};

// The device's group and the user's, as the system tells them now.
DeviceAccess readDeviceAccess(const std::string& device);

// Advice for a device open(2) refused with EACCES or EPERM: join its group
// (with sudo where there is one, else as root), log in again when the group
// came after this login, or, in the group and still refused, look at the
// device's mode and the programs that hold it.
std::string adviceForAccessDenied(const std::string& device, const DeviceAccess& access);

// Advice for a device that open(2) refused with `error`, or empty when there
// is nothing to add to the reason. For EACCES and EPERM it reads the groups
// (readDeviceAccess).
std::string adviceForOpenError(const std::string& device, int error);

// Advice for a board's own UART that is not there (/dev/serial0, /dev/serial1,
// /dev/ttyAMA*, /dev/ttyS0): how to switch it on and free it of Bluetooth
// and the serial console; README's "A board's own serial pins" has the
// rest, the wiring and the 3.3 V levels among it. Empty for other devices.
std::string adviceForMissingBoardUart(const std::string& device);

// Advice for a device that another program holds, or that carries the
// kernel's exclusive mark.
std::string adviceForDeviceInUse();
std::string adviceForExclusiveMark();

// Advice for a port that is this program's own terminal.
std::string adviceForOwnTerminal();

// What an open port's rate is worth telling, for the link-test screen: empty
// at 8192 baud; the rate a device took within the tolerance (a PC UART's
// 8229); and, for baud 0, that no rate was set at all, which happens only on
// a pseudo-terminal of a system without the custom-rate call (qemu-user), a
// line with no rate to run at. A rate further off never opens.
std::string rateNotice(const std::string& device, unsigned baud);

}  // namespace ecm::posix
