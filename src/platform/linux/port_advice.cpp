/*
 * Chooses fixed advice texts by errno, by the form of the device name or by the baud rate, keeping
 * no state. The port's opening steps store the advice beside their failure; the rate notice is
 * asked for only after an open succeeded.
 */
#include "platform/linux/port_advice.h"

#include <cerrno>

namespace ecm::posix {

namespace {

bool startsWith(const std::string& text, const std::string& start) {
    // Searching backwards from position 0 can match only at the very start.
    return text.rfind(start, 0) == 0;
}

// A USB adapter's name, which comes and goes with the adapter.
bool isUsbSerialName(const std::string& device) {
    // Without a slash, npos + 1 wraps to 0 and the whole name is kept; "/dev/ttyUSB0" gives
    // "ttyUSB0".
    const std::string name = device.substr(device.find_last_of('/') + 1);
    return startsWith(name, "ttyUSB") || startsWith(name, "ttyACM");
}

}  // namespace

std::string adviceForOpenError(const std::string& device, int error) {
    if (error == EACCES || error == EPERM) {
        return "Not in the dialout group? sudo usermod -aG dialout $USER, then log in again";
    }
    if (error != ENOENT && error != ENOTDIR) return {};
    // "ttyUSB0" alone is looked for in the working folder.
    if (device.find('/') == std::string::npos) {
        return "Did you mean /dev/" + device + "? Plugged in? See ls /dev/serial/by-id/";
    }
    // Names under /dev/serial/ need the full path tested, as their last part may start
    // differently.
    if (isUsbSerialName(device) || startsWith(device, "/dev/serial/")) {
        return "Plugged in? See ls /dev/serial/by-id/ for the adapters there are";
    }
    return {};
}

std::string adviceForDeviceInUse() {
    return "Close the program that holds it (a modem manager, a terminal, another ecmlink)";
}

std::string adviceForExclusiveMark() {
    return "End the program that has it open, or unplug and replug the adapter";
}

std::string adviceForOwnTerminal() {
    return "Set ECM_PORT to the adapter's device, e.g. ECM_PORT=/dev/ttyUSB0";
}

std::string rateNotice(const std::string& device, unsigned baud) {
    if (baud == 0) {
        return device + ": no custom rate on this system (a pseudo-terminal needs none)";
    }
    // An exact comparison, so a tolerated 8229 is still reported.
    if (baud == 8192) return {};
    return device + " runs at " + std::to_string(baud) + " baud, not 8192";
}

}  // namespace ecm::posix
