// The pause after a check of the receive buffer that found nothing: one
// WaitForMultipleObjects of at most kEmptyCheckWait on the console's input, the
// stop event and the port's arrival event, which ends as soon as a key, a stop
// or a byte comes. So 200 empty checks take about 0.4 s and a silent car costs
// almost no CPU. Where the port's driver reports no arrivals (Wine on a
// pseudo-terminal) the wait still ends at once on a key or a stop, and a byte
// is seen at the end of the 2 ms. The system timer is set to 1 ms for the
// program's run, without which Windows rounds the wait up to about 16 ms, and
// the process opts out of the throttling by which Windows 11 may ignore that
// while no window of the program is visible.
// A pause that something cut short says so: it was no silence on the line.
// A screen that waits for a key (waitForInput) waits on the same handles with
// no time limit, so it does not wake until something comes; only a port whose
// driver reports no arrivals is looked at every kIdleLookMs, and a closed one
// is tried again when it is due.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/seams.h"
#include "platform/windows/serial_port.h"

namespace ecm::windows {

inline constexpr DWORD kEmptyCheckWait = 2;  // ms
// How often a waiting screen looks at a port that tells of no arrivals: a
// stray byte shows within this time.
inline constexpr DWORD kIdleLookMs = 200;

class WinCheckPacer final : public CheckPacer {
  public:
    // `keyboard` is the console input handle (null: keys do not end the wait);
    // `keysInHand` tells of keys already read from it that wait to be taken.
    WinCheckPacer(WinSerialPort& port, HANDLE keyboard, DWORD waitMs = kEmptyCheckWait,
                  std::function<bool()> keysInHand = {});
    ~WinCheckPacer() override;
    WinCheckPacer(const WinCheckPacer&) = delete;
    WinCheckPacer& operator=(const WinCheckPacer&) = delete;

    PauseEnd afterEmptyCheck() override;
    void waitForInput() override;

    // What the user should know about the timer (the 1 ms refused, no opt-out
    // from its throttling); empty when all is well.
    const std::vector<std::string>& notes() const { return notes_; }

  private:
    // One wait on the keyboard, the stop event and the port's arrivals.
    PauseEnd waitOnInputs(DWORD ms);

    WinSerialPort& port_;
    HANDLE keyboard_;
    DWORD waitMs_;
    std::function<bool()> keysInHand_;
    bool finerTimer_ = false;
    std::vector<std::string> notes_;
};

}  // namespace ecm::windows
