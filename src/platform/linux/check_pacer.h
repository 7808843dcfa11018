// The pause after a check of the receive buffer that found nothing: one poll()
// of at most kEmptyCheckWait on the serial line, the keyboard and the stop-signal
// pipe, which ends as soon as any of them has something. So 200 empty checks take
// about 0.4 s, a byte or a key is seen at once, and a silent car costs almost no CPU.
// A pause that something cut short says so: it was no silence on the line.
#pragma once

#include "platform/linux/serial_port.h"
#include "platform/seams.h"

namespace ecm::posix {

inline constexpr int kEmptyCheckWait = 2;  // ms

class PosixCheckPacer final : public CheckPacer {
  public:
    // The port is asked for its descriptor on every wait: it changes when the
    // device is opened again. keyboardFd is standard input unless a test says otherwise.
    explicit PosixCheckPacer(PosixSerialPort& port, int waitMs = kEmptyCheckWait,
                             int keyboardFd = 0);
    PauseEnd afterEmptyCheck() override;

  private:
    PosixSerialPort& port_;
    int waitMs_;
    int keyboardFd_;  // -1 once it can no longer tell of a key
};

}  // namespace ecm::posix
