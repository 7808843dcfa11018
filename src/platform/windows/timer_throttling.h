// Windows 11 may stop honouring a process's timer resolution (the 1 ms that
// the check pacer asks for with timeBeginPeriod) while none of its windows
// is visible, and may do so to a console program too. The program opts out
// with SetProcessInformation (ProcessPowerThrottling), looked up at run time:
// Windows 7 has no such call and Windows before 11 refuses the flag, and
// neither throttles timers, so the program still starts and runs there.
#pragma once

#include <windows.h>

#include "platform/failure.h"

namespace ecm::windows {

// Asks the system to honour the timer resolution whatever the window's state,
// through SetProcessInformation as `kernel` (kernel32) exports it. A Failure
// saying why when it is not there or refused the request.
Status keepTimerResolution(HMODULE kernel = GetModuleHandleW(L"kernel32.dll"));

}  // namespace ecm::windows
