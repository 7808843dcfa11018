// Ctrl+C, Ctrl+Break, closing the console window, logging off and shutting
// down end the program in the same orderly way as the quit key. The console
// control handler (it runs on a thread of its own) only records the stop and
// sets an event that every wait includes; the keyboard then reports a Stop key.
// For the events after which Windows ends the process as soon as the handler
// returns, the handler holds on until main says the program has closed.
// A program that uses USER32 (as this one does, for the bell and the timer)
// gets no console event at logoff or shutdown: those come to a hidden window
// of its own as WM_ENDSESSION, which is handled the same way.
#pragma once

#include <windows.h>

namespace ecm::windows {

// The class of the hidden window that hears of logoff and shutdown.
inline constexpr wchar_t kSessionWindowClass[] = L"ecmlink-session-end";

// Installs the handler (once); false when Windows refused it (Ctrl+C then ends
// the program at once, as it would without a handler). The hidden window is
// made too; without it (refused), logoff and shutdown end the program as
// they find it: rows written stay, the last one may be cut.
bool installStopHandler();
// Whether the hidden window hears of logoff and shutdown.
bool sessionEndHeard();
// The number of the POSIX signal that means the same as the first stop
// received (2 for Ctrl+C), or 0.
int pendingStopSignal();
// Set once a stop arrived; add it to any wait. Null before installStopHandler.
HANDLE stopEventHandle();
// Set by each stop anew and reset by the wait it ends (auto-reset): for a
// wait after the program's end, which the first stop no longer tells.
HANDLE eachStopEventHandle();
// Main calls this when everything is closed: a waiting close handler returns.
void announceOrderlyEnd();

}  // namespace ecm::windows
