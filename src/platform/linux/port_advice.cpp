#include "platform/linux/port_advice.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <vector>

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

// The name without its folder, when the device is in /dev itself.
std::string nameInDev(const std::string& device) {
    return startsWith(device, "/dev/") && device.find('/', 5) == std::string::npos
               ? device.substr(5)
               : std::string();
}

// Room for the group and password records getgrgid_r and getpwuid_r fill.
constexpr std::size_t kRecordBytes = 16384;
// Groups a user may be in, more than any system gives one user.
constexpr int kMostGroups = 1024;

std::string groupName(gid_t gid) {
    group record{};
    group* found = nullptr;
    std::vector<char> room(kRecordBytes);
    if (getgrgid_r(gid, &record, room.data(), room.size(), &found) != 0 || found == nullptr)
        return {};
    return record.gr_name;
}

// This process's groups: those of the login it was started from.
bool inGroupNow(gid_t gid) {
    if (getegid() == gid) return true;
    std::vector<gid_t> groups(kMostGroups);
    const int count = getgroups(kMostGroups, groups.data());
    if (count <= 0) return false;
    const auto end = groups.begin() + count;
    return std::find(groups.begin(), end, gid) != end;
}

// The user's groups in the group database, which the next login takes.
bool inGroupListed(const passwd& user, gid_t gid) {
    std::vector<gid_t> groups(kMostGroups);
    int count = kMostGroups;
    if (getgrouplist(user.pw_name, user.pw_gid, groups.data(), &count) < 0) return false;
    const auto end = groups.begin() + count;
    return std::find(groups.begin(), end, gid) != end;
}

// Whether a sudo command is on the PATH.
bool sudoOnPath() {
    const char* path = std::getenv("PATH");
    std::string_view rest = path != nullptr ? path : "/usr/bin:/bin";
    for (;;) {
        const std::size_t colon = rest.find(':');
        const std::string folder(rest.substr(0, colon));
        if (!folder.empty() && access((folder + "/sudo").c_str(), X_OK) == 0) return true;
        if (colon == std::string_view::npos) return false;
        rest.remove_prefix(colon + 1);
    }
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

DeviceAccess readDeviceAccess(const std::string& device) {
    DeviceAccess access;
    access.sudoThere = sudoOnPath();
    struct stat info {};
    if (stat(device.c_str(), &info) != 0) return access;
    access.group = groupName(info.st_gid);
    access.inGroupNow = inGroupNow(info.st_gid);
    passwd record{};
    passwd* found = nullptr;
    std::vector<char> room(kRecordBytes);
    if (getpwuid_r(getuid(), &record, room.data(), room.size(), &found) == 0 && found != nullptr) {
        access.user = record.pw_name;
        access.inGroupListed = inGroupListed(record, info.st_gid);
    }
    return access;
}

std::string adviceForAccessDenied(const std::string& device, const DeviceAccess& access) {
    const std::string group = access.group.empty() ? "dialout" : access.group;
    if (!access.group.empty() && access.inGroupNow) {
        return "In " + group + " yet refused: another program has it, or its mode? ls -l " + device;
    }
    if (access.inGroupListed) {
        return "In the " + group + " group since this login: log out and in again";
    }
    const std::string join = "usermod -aG " + group + " ";
    if (access.sudoThere)
        return "Not in the " + group + " group? sudo " + join + "$USER, then log in again";
    const std::string user = access.user.empty() ? "$USER" : access.user;
    return "Not in the " + group + " group? As root: " + join + user + ", then log in again";
}

std::string adviceForOpenError(const std::string& device, int error) {
    if (error == EACCES || error == EPERM) {
        return adviceForAccessDenied(device, readDeviceAccess(device));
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
    // An exact comparison, so a tolerated 8229 is still reported.
    if (baud == 8192) return {};
    return device + " runs at " + std::to_string(baud) + " baud, not 8192";
}

}  // namespace ecm::posix
