// Ctrl+C, Ctrl+Break, closing the console window, logging off and shutting
// down end the program in the same orderly way as the quit key. The console
// control handler (it runs on a thread of its own) only records the stop and
// sets an event that every wait includes; the keyboard then reports a Stop key.
// For the events after which Windows ends the process as soon as the handler
// returns, the handler holds on until main says the program has closed.
#pragma once

#include <windows.h>

namespace ecm::windows {

// Installs the handler (once); false when Windows refused it (Ctrl+C then ends
// the program at once, as it would without a handler).
bool installStopHandler();
// The number of the POSIX signal that means the same as the first stop
// received (2 for Ctrl+C), or 0.
int pendingStopSignal();
// Set once a stop arrived; add it to any wait. Null before installStopHandler.
HANDLE stopEventHandle();
// Main calls this when everything is closed: a waiting close handler returns.
void announceOrderlyEnd();

}  // namespace ecm::windows
