// The rules of the Windows serial adapter that need no Windows call: which
// device a port name stands for, how a failed open is told to the user, and
// whether the rate the driver reports back deserves a notice. Pure, so they
// are tested on any machine.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ecm::windows {

inline constexpr unsigned long kLineBaud = 8192;
// A UART picks the nearest divisor (8229 baud on a PC UART, 0.45 % off); the
// ECM still understands a rate within this fraction of 8192.
inline constexpr double kBaudTolerance = 0.02;
// Seconds between attempts to open a port that is missing or went away.
inline constexpr double kReopenInterval = 1.0;
// How long writeByte waits for the transmitter to take a byte.
inline constexpr unsigned long kWriteWaitMs = 100;
inline constexpr char kDefaultPortName[] = "COM1";

// The Windows error codes the rules name (the values of winerror.h, which the
// adapter checks them against).
inline constexpr unsigned long kErrorFileNotFound = 2;
inline constexpr unsigned long kErrorPathNotFound = 3;
inline constexpr unsigned long kErrorAccessDenied = 5;
inline constexpr unsigned long kErrorSharingViolation = 32;
// The EV_RXCHAR bit of a comm event mask.
inline constexpr unsigned long kEventReceivedChar = 0x0001;

// The port named by ECM_PORT (`value`, null when unset), or COM1.
std::string portNameFrom(const char* value);

// The device path CreateFileW opens: "COM3" and "com12" become \\.\COM3 and
// \\.\com12 (the only form that reaches ports above COM9); a name that is
// already a device path (it starts with two backslashes) stays as it is.
std::wstring devicePathFor(std::string_view portName);

// One line for the user on a failed open: "in use" and "not found" in plain
// words with what to do, anything else with the system's own text. The first
// two fit row 23 of the link-test screen after "Serial port: " for every
// port up to COM256.
std::string openFailureText(const std::string& port, unsigned long error,
                            const std::string& systemText);

// Empty when the rate read back after setting 8192 baud is within tolerance;
// otherwise the notice. Wine reports a standard rate (38400) for a pseudo-
// terminal, which has no line rate at all, so a differing read-back is told,
// not treated as a failure: the driver took the setting without complaint.
std::string rateNotice(const std::string& port, unsigned long readBack);

// Whether a completed wait for a comm event shows that the driver reports
// arrivals: it completed without error and with EV_RXCHAR in the mask. (Wine
// on a pseudo-terminal aborts every such wait after a moment, mask 0.)
bool commEventsReportArrivals(bool completedWithoutError, unsigned long mask);

}  // namespace ecm::windows
