#include "platform/linux/port_advice.h"

#include <cerrno>

namespace ecm::posix {

namespace {

bool startsWith(const std::string& text, const std::string& start) {
    return text.rfind(start, 0) == 0;
}

// A USB adapter's name, which comes and goes with the adapter.
bool isUsbSerialName(const std::string& device) {
    const std::string name = device.substr(device.find_last_of('/') + 1);
    return startsWith(name, "ttyUSB") || startsWith(name, "ttyACM");
}

// The name without its folder, when the device is in /dev itself.
std::string nameInDev(const std::string& device) {
    return startsWith(device, "/dev/") && device.find('/', 5) == std::string::npos
               ? device.substr(5)
               : std::string();
}

}  // namespace

std::string adviceForMissingBoardUart(const std::string& device) {
    const std::string name = nameInDev(device);
    // The names a board's UART goes by: serial0 and serial1 are links to
    // whichever UART is on the GPIO pins, ttyAMA the full UART (held by
    // Bluetooth on boards that have it), ttyS0 the mini UART, off by default.
    if (name == "serial0" || name == "serial1")
        return "No UART on the GPIO pins: enable_uart=1 in config.txt, serial console off";
    if (startsWith(name, "ttyAMA"))
        return "UART off or Bluetooth's: dtoverlay=disable-bt in config.txt, console off";
    if (name == "ttyS0")
        return "Mini UART off: enable_uart=1 in config.txt, console off, or /dev/serial0";
    return {};
}

std::string adviceForOpenError(const std::string& device, int error) {
    if (error == EACCES || error == EPERM) {
        return "Not in the dialout group? sudo usermod -aG dialout $USER, then log in again";
    }
    if (error != ENOENT && error != ENOTDIR) return {};
    // "ttyUSB0" alone is looked for in the working folder.
    if (device.find('/') == std::string::npos) {
        return "Did you mean /dev/" + device + "? Plugged in? See ls /dev/serial/by-id/";
    }
    if (isUsbSerialName(device) || startsWith(device, "/dev/serial/")) {
        return "Plugged in? See ls /dev/serial/by-id/ for the adapters there are";
    }
    return adviceForMissingBoardUart(device);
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
    if (baud == 8192) return {};
    return device + " runs at " + std::to_string(baud) + " baud, not 8192";
}

}  // namespace ecm::posix
