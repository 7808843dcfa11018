// SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2 and SIGALRM end the
// program in the same orderly way as the quit key (SIGPIPE and SIGXFSZ are
// ignored, so the write that caused them fails and is reported): the handler only records the
// signal and wakes any waiting poll() through a self-pipe; the keyboard then reports a Stop key.
// SIGTSTP (Ctrl-Z) is recorded the same way and handled by the terminal, which gives itself back,
// stops, and draws the whole screen again when the program continues.
#pragma once

namespace ecm::posix {

// Installs the handlers (once). Safe to call again.
void installStopSignals();
// The number of the first termination signal received, or 0.
int pendingStopSignal();
// Read end of the self-pipe: becomes readable when a signal arrived. Add it to
// any poll() that waits for input (a Ctrl-Z makes it readable too).
int stopSignalFd();
// True once after SIGTSTP (Ctrl-Z) arrived; empties the self-pipe.
bool takeSuspendRequest();
// Stops the program as SIGTSTP's own action would, then takes the signal back.
// The terminal must be given back first.
void stopAsAsked();

}  // namespace ecm::posix
