#include "platform/windows/serial_rules.h"

#include <cmath>

namespace ecm::windows {

std::string portNameFrom(const char* value) {
    return value != nullptr && *value != '\0' ? value : kDefaultPortName;
}

std::wstring devicePathFor(std::string_view portName) {
    std::wstring path;
    if (!portName.starts_with("\\\\")) path = L"\\\\.\\";
    // Port names are ASCII; anything else cannot name a port and fails to open.
    for (const char ch : portName)
        path.push_back(static_cast<wchar_t>(static_cast<unsigned char>(ch)));
    return path;
}

std::string openFailureText(const std::string& port, unsigned long error,
                            const std::string& systemText) {
    switch (error) {
        case kErrorAccessDenied:
        case kErrorSharingViolation:
            return port + " is in use by another program (close it, then try again)";
        case kErrorFileNotFound:
        case kErrorPathNotFound:
            return port + " not found (plugged in? Device Manager lists the COM ports)";
        default:
            return port + ": " + systemText;
    }
}

std::string rateNotice(const std::string& port, unsigned long readBack) {
    const double off = std::fabs(static_cast<double>(readBack) - static_cast<double>(kLineBaud));
    if (off <= kLineBaud * kBaudTolerance) return {};
    return port + " reads back " + std::to_string(readBack) +
           " baud, not 8192 (Wine does so on a pty)";
}

bool commEventsReportArrivals(bool completedWithoutError, unsigned long mask) {
    return completedWithoutError && (mask & kEventReceivedChar) != 0;
}

}  // namespace ecm::windows
