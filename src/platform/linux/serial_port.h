// The link to the ECM on a Linux tty (a UART, a USB adapter or a pseudo-terminal):
// raw 8N1 at 8192 baud, no flow control, carrier ignored, held for our use alone.
// Received bytes are read without waiting, whatever has arrived in one read(), into
// a buffer of our own; a device that goes away is closed and, while the port is
// wanted, opened again about once a second.
// A caller that expects a reply of n bytes says so (expectBytes): reads then take
// no more than the bytes of the reply still to come, so what the line queues
// beyond it waits there, and the line's VMIN can stand for the rest of the reply,
// for a wait in poll() that ends when it is whole. A non-blocking read still
// returns what has arrived.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/linux/clock.h"
#include "platform/seams.h"

namespace ecm::posix {

inline constexpr unsigned kLineBaud = 8192;
// A UART picks the nearest divisor (8229 baud on a PC UART, 0.45 % off); the ECM
// still understands a rate within this fraction of 8192.
inline constexpr double kBaudTolerance = 0.02;
// Seconds between attempts to open a device that is missing or went away.
inline constexpr double kReopenInterval = 1.0;
// How long writeByte waits for room in a full transmitter before giving up.
inline constexpr int kWriteWaitMs = 100;
inline constexpr char kDefaultPortDevice[] = "/dev/ttyS0";
// The most bytes one read() takes from the line.
inline constexpr std::size_t kReceiveBufferBytes = 2048;
// The time one byte takes on the line: 10 bits at 8192 baud.
inline constexpr double kByteMs = 10 * 1000.0 / kLineBaud;

// The device named by the environment variable ECM_PORT, or kDefaultPortDevice
// when it is unset or empty.
std::string portDeviceFromEnvironment();

class PosixSerialPort final : public SerialPort {
  public:
    explicit PosixSerialPort(std::string device, SecondsSource seconds = monotonicSeconds);
    ~PosixSerialPort() override;
    PosixSerialPort(const PosixSerialPort&) = delete;
    PosixSerialPort& operator=(const PosixSerialPort&) = delete;

    Status openPort() override;
    void setCarrierMode(int mode) override;
    bool bytesWaiting() override;
    bool bytesInHand() const override { return begin_ < end_; }
    std::uint8_t readByte() override;
    int writeByte(std::uint8_t byte) override;
    int writeBytes(std::span<const std::uint8_t> bytes) override;
    void closePort() override;
    PortStatus status() const override;
    void expectBytes(int count) override;

    // For the pacer, which waits on the line after a check found the buffer
    // empty. fillFromLine: one read of what has arrived (when the buffer is
    // empty); true when bytes are waiting now. bytesExpected: the bytes of the
    // expected reply still to come (0: none expected); after a check that
    // found the buffer empty none of them has arrived. wakeAt: sets the line
    // so that poll() reports it readable once `bytes` wait unread (the tty's
    // VMIN, changed only when it differs) and gives the count in effect.
    // endExpectation: a wait found nothing; the reply will not come whole.
    bool fillFromLine();
    int bytesExpected() const { return expected_; }
    int wakeAt(int bytes);
    void endExpectation() { expected_ = 0; }
    // Bytes the line holds that are not yet read (FIONREAD); -1 when it cannot
    // tell or is not open.
    int queuedOnLine() const;
    // Bytes written since the last expectBytes whose echo is not yet read: a
    // line that holds more than these has begun to bring the reply.
    int echoNotYetRead() const { return echoNotYetRead_; }
    // Seconds until the next attempt to open a lost device; 0 when none is due
    // later (open, or not wanted).
    double secondsUntilReopen() const;

    // The open descriptor, for waiting on it with poll(); -1 while not open.
    int fd() const;
    bool isOpen() const;
    const std::string& device() const { return device_; }
    // Why the port is not open, or why the last close failed; empty otherwise.
    const std::string& lastReason() const { return lastReason_; }
    // The rate the device took, in baud; 0 while not open, and on a pty where
    // the system has no custom-rate call (see notes()).
    unsigned actualBaud() const { return actualBaud_; }
    // What this device cannot do, for the user ("no modem lines; ..."); empty when all is there.
    const std::string& notes() const { return notes_; }

  private:
    struct Line;

    bool tryOpen();
    bool reopenIfDue();
    bool ready();
    bool fillBuffer();
    std::size_t readSize() const;
    void takeRead(ssize_t count);
    void takeRestOfExpected();
    bool waitWritable();
    void lose(std::string reason);
    void release();

    std::string device_;
    SecondsSource seconds_;
    std::unique_ptr<Line> line_;
    bool wanted_ = false;  // from openPort until closePort: keep trying to open
    int carrierMode_ = 0;
    double lastAttempt_ = 0;
    // Bytes begin_ to end_ are received and not yet read.
    std::array<std::uint8_t, kReceiveBufferBytes> received_{};
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    int expected_ = 0;  // bytes of an expected reply that are not yet read from the line
    int echoNotYetRead_ = 0;
    std::string lastReason_;
    std::string lastAdvice_;  // what the user can do about lastReason_, or empty
    std::string notes_;
    std::string degraded_;
    unsigned actualBaud_ = 0;
    int opens_ = 0;
};

}  // namespace ecm::posix
