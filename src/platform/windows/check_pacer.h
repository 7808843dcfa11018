// The pause after a check of the receive buffer that found nothing: one
// WaitForMultipleObjects of at most kEmptyCheckWait on the console's input, the
// stop event and the port's arrival event, which ends as soon as a key, a stop
// or a byte comes. So 200 empty checks take about 0.4 s and a silent car costs
// almost no CPU. Where the port's driver reports no arrivals (Wine on a
// pseudo-terminal) the wait still ends at once on a key or a stop, and a byte
// is seen at the end of the 2 ms. The system timer is set to 1 ms for the
// program's run, without which Windows rounds the wait up to about 16 ms.
// A pause that something cut short says so: it was no silence on the line.
#pragma once

#include <windows.h>

#include "platform/seams.h"
#include "platform/windows/serial_port.h"

namespace ecm::windows {

inline constexpr DWORD kEmptyCheckWait = 2;  // ms

class WinCheckPacer final : public CheckPacer {
  public:
    // `keyboard` is the console input handle (null: keys do not end the wait).
    WinCheckPacer(WinSerialPort& port, HANDLE keyboard, DWORD waitMs = kEmptyCheckWait);
    ~WinCheckPacer() override;
    WinCheckPacer(const WinCheckPacer&) = delete;
    WinCheckPacer& operator=(const WinCheckPacer&) = delete;

    PauseEnd afterEmptyCheck() override;

  private:
    WinSerialPort& port_;
    HANDLE keyboard_;
    DWORD waitMs_;
    bool finerTimer_ = false;
};

}  // namespace ecm::windows
