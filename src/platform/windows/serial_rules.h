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

// The port named by ECM_PORT (`value`, null when unset), or COM1. Blanks
// around it and a trailing colon ("COM4:", as DOS wrote ports) are dropped.
std::string portNameFrom(const char* value);

// The device path CreateFileW opens: "COM3" and "com12" become \\.\COM3 and
// \\.\com12 (the only form that reaches ports above COM9); a name that is
// already a device path (it starts with two backslashes) stays as it is.
std::wstring devicePathFor(std::string_view portName);

// Whether two names stand for the same port: "com4", "COM4" and \\.\COM4 do.
bool samePort(std::string_view a, std::string_view b);

// One line for the user on a failed open: "in use" and "not found" in plain
// words with what to do, anything else with the system's own text. The first
// two fit row 23 of the link-test screen after "Serial port: " for every
// port up to COM256.
std::string openFailureText(const std::string& port, unsigned long error,
                            const std::string& systemText);

// Wine reports this standard rate for a pseudo-terminal, which has no line
// rate at all, whatever was set.
inline constexpr unsigned long kWinePseudoTerminalBaud = 38400;

// What the rate read back after setting 8192 baud means for the port.
struct RateCheck {
    std::string refusal;  // the port cannot serve the link: why, naming it
    std::string advice;   // with a refusal: what the user can do, one line
    std::string note;     // usable, but the user should know; empty when all is well
};
// Within 2 % of 8192: all is well. Under Wine (`underWine`, seen from the
// system, not assumed) its pseudo-terminal's 38400 is a note; any other rate
// refuses the port, as the Linux program does.
RateCheck checkRateReadBack(const std::string& port, unsigned long readBack, bool underWine);

// A USB adapter's latency timer holds received bytes back for that long:
// above 2 ms it costs packets. The hint for the user, or empty.
inline constexpr unsigned long kMostLatencyMs = 2;
std::string latencyHint(const std::string& port, unsigned long latencyMs);

// Arrival events (WaitCommEvent with EV_RXCHAR) as the driver keeps them: a
// wait that ends without the byte bit (a line-status change, a driver that
// cancels waits) is no proof they fail, so only several such wakes in a row
// give them up for timed waits; one that reports a byte trusts them again.
inline constexpr int kSpuriousWakesBeforeFallback = 3;
struct ArrivalEventTrust {
    int spuriousInARow = 0;
    // Takes note of how a wait for a comm event completed; false once the
    // events are to be given up.
    bool waitEnded(bool completedWithoutError, unsigned long mask);
};

}  // namespace ecm::windows
