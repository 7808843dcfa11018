// The link to the ECM on a Windows COM port (a UART, a USB adapter, or under
// Wine a pseudo-terminal): 8192 baud, 8N1, no flow control, DTR and RTS on,
// held for our use alone (no sharing). Reads never wait: only the bytes the
// driver already holds are read (ClearCommError tells how many). A port that
// goes away is closed and, while it is wanted, opened again about once a second.
// The handle is overlapped, so the check pacer can wait for an arriving byte
// (WaitCommEvent) together with the keyboard.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/seams.h"
#include "platform/windows/clock.h"

namespace ecm::windows {

// The port named by ECM_PORT, or COM1 when it is unset or empty.
std::string portNameFromEnvironment();

class WinSerialPort final : public SerialPort {
  public:
    explicit WinSerialPort(std::string portName, SecondsSource seconds = monotonicSeconds);
    ~WinSerialPort() override;
    WinSerialPort(const WinSerialPort&) = delete;
    WinSerialPort& operator=(const WinSerialPort&) = delete;

    Status openPort() override;
    void setCarrierMode(int mode) override;
    bool bytesWaiting() override;
    std::uint8_t readByte() override;
    int writeByte(std::uint8_t byte) override;
    void closePort() override;
    // Not open: the reason (naming the port). Open: what works less well than
    // it should - a latency timer to lower, a rate the driver reads back other
    // than 8192 - as many of those notes, whole, as one screen row holds.
    PortStatus status() const override;

    // An event that becomes set when a byte arrives, for the pacer's wait; null
    // while the port is closed or when its driver does not report arrivals.
    HANDLE arrivalEvent();
    // After the pacer's wait: takes note of how a set arrival event completed.
    void arrivalWaitEnded();
    // Whether the port is open and its driver is taken to report arrivals.
    bool arrivalEventsWork() const;
    // Seconds until a closed port that is wanted is tried again (0: now);
    // negative when it is open or not wanted.
    double secondsUntilReopen() const;

    bool isOpen() const;
    const std::string& portName() const { return portName_; }
    // Why the port is not open, or why the last close failed; empty otherwise.
    const std::string& lastReason() const { return lastReason_; }
    // The rate the driver reports after 8192 was set; 0 while not open.
    unsigned long actualBaud() const { return actualBaud_; }
    // What the user should know about the port (a differing rate, no arrival
    // events), one note each; empty when there is nothing to tell.
    const std::vector<std::string>& notes() const { return notes_; }

  private:
    struct Line;

    bool tryOpen();
    bool reopenIfDue();
    bool ready();
    bool fillBuffer();
    void lose(std::string reason);
    void release();

    std::string portName_;
    SecondsSource seconds_;
    std::unique_ptr<Line> line_;
    bool wanted_ = false;  // from openPort until closePort: keep trying to open
    double lastAttempt_ = 0;
    std::vector<std::uint8_t> received_;
    std::size_t nextByte_ = 0;
    std::string lastReason_;
    std::string lastAdvice_;
    std::vector<std::string> notes_;
    std::vector<std::string> degraded_;
    unsigned long actualBaud_ = 0;
    int opens_ = 0;
};

}  // namespace ecm::windows
