/*
 * Turns what the adapter passes in (a port name, an error code, a rate, a timer value, an event
 * mask) into paths, user texts and verdicts. A name becomes a device path before the open; an
 * error code or the rate read back is judged after it. An empty text means there is nothing to
 * tell. Only ArrivalEventTrust carries state from one call to the next.
 */
#include "platform/windows/serial_rules.h"

#include <algorithm>
#include <cmath>

namespace ecm::windows {

std::string portNameFrom(const char* value) {
    std::string_view name = value != nullptr ? value : "";
    constexpr std::string_view kBlanks = " \t\r\n";
    name.remove_prefix(std::min(name.find_first_not_of(kBlanks), name.size()));
    // For an all-blank name find_last_not_of gives npos, and npos + 1 wraps to 0, so this removes
    // size() - 0 characters, which is none by now.
    name.remove_suffix(name.size() - (name.find_last_not_of(kBlanks) + 1));
    if (name.ends_with(':')) name.remove_suffix(1);
    return name.empty() ? std::string(kDefaultPortName) : std::string(name);
}

std::wstring devicePathFor(std::string_view portName) {
    std::wstring path;
    if (!portName.starts_with("\\\\")) path = L"\\\\.\\";
    // Port names are ASCII; anything else cannot name a port and fails to open.
    for (const char ch : portName)
        path.push_back(static_cast<wchar_t>(static_cast<unsigned char>(ch)));
    return path;
}

bool samePort(std::string_view a, std::string_view b) {
    constexpr std::string_view kDevicePrefix = "\\\\.\\";
    if (a.starts_with(kDevicePrefix)) a.remove_prefix(kDevicePrefix.size());
    if (b.starts_with(kDevicePrefix)) b.remove_prefix(kDevicePrefix.size());
    const auto lower = [](char ch) { return ch >= 'A' && ch <= 'Z' ? char(ch - 'A' + 'a') : ch; };
    // The size test comes first because std::equal is given no end for b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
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

RateCheck checkRateReadBack(const std::string& port, unsigned long readBack, bool underWine) {
    // Subtracted as doubles, since an unsigned difference would wrap for a rate below 8192.
    const double off = std::fabs(static_cast<double>(readBack) - static_cast<double>(kLineBaud));
    // The margin is 8192 * 0.02 = 163.84, so 8029 to 8355 baud pass.
    if (off <= kLineBaud * kBaudTolerance) return {};
    const std::string rate = std::to_string(readBack);
    if (underWine && readBack == kWinePseudoTerminalBaud)
        return {{}, {}, port + " reads back " + rate + " baud, not 8192 (Wine's pty has no rate)"};
    return {port + ": cannot run at 8192 baud (the driver gave " + rate + " baud)",
            "Use an adapter whose driver takes any rate (most USB serial adapters do)",
            {}};
}

std::string latencyHint(const std::string& port, unsigned long latencyMs) {
    if (latencyMs <= kMostLatencyMs) return {};
    return port + ": latency timer " + std::to_string(latencyMs) +
           " ms (set 1: Device Manager > Port Settings > Advanced)";
}

bool ArrivalEventTrust::waitEnded(bool completedWithoutError, unsigned long mask) {
    if (completedWithoutError && (mask & kEventReceivedChar) != 0)
        spuriousInARow = 0;
    else
        ++spuriousInARow;
    // With a limit of 3, two empty wakes still return true and the third returns false, unless a
    // received byte resets the count between them.
    return spuriousInARow < kSpuriousWakesBeforeFallback;
}

}  // namespace ecm::windows
