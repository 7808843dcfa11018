// The pause after a check of the receive buffer that found nothing: one poll()
// of at most kEmptyCheckWait on the serial line, the keyboard and the stop-signal
// pipe, which ends as soon as any of them has something. So 200 empty checks take
// about 0.4 s, a byte or a key is seen at once, and a silent car costs almost no CPU.
// A pause that something cut short says so: it was no silence on the line.
// When the port expects the rest of a reply, the pause may last as long as those
// bytes take (plus the usual wait); bytes that came without completing it still
// make it no silence. On a line that runs at its rate the port is left out of
// most of such a pause and the rest is counted in the program: a few bytes (the
// echo and the reply header) are read once the time they take has passed; a
// long reply is watched only for its last byte or two, with the line's wake-up
// count at the bytes still to come, which stays the same from poll to poll and
// so is set once. A reply that never starts ends such a pause within a slice of
// kStallSliceMs, so a silent ECM is found about as soon as without the hint;
// one that stops midway, a slice after it would have been whole at the latest.
#pragma once

#include "platform/linux/key_readiness.h"
#include "platform/linux/serial_port.h"
#include "platform/seams.h"

namespace ecm::posix {

inline constexpr int kEmptyCheckWait = 2;  // ms

class PosixCheckPacer final : public CheckPacer {
  public:
    // The port is asked for its descriptor on every wait: it changes when the
    // device is opened again. keyboardFd is standard input unless a test says otherwise.
    // `keys`, when given, learns from every wait whether a key may be waiting.
    explicit PosixCheckPacer(PosixSerialPort& port, int waitMs = kEmptyCheckWait,
                             int keyboardFd = 0, KeyReadiness* keys = nullptr);
    PauseEnd afterEmptyCheck() override;
    void waitForInput() override;

  private:
    // One poll() on the port (when watched), the keyboard and the stop-signal
    // pipe; true when something ended it before the timeout.
    bool pollInputs(double timeoutMs, bool watchPort);
    PauseEnd countedWait(int bytes);
    PauseEnd watchedWait(int bytes);
    bool lineStalled(int& queued);
    PauseEnd endOfWait();

    PosixSerialPort& port_;
    int waitMs_;
    int keyboardFd_;  // -1 once it can no longer tell of a key
    KeyReadiness* keys_;
    bool portWasReady_ = false;  // the last poll ended with the port readable
    bool linePaced_ = false;     // the last whole reply came at the line's rate
    bool replyStalled_ = false;  // the last wait ended with the reply come in part
};

}  // namespace ecm::posix
