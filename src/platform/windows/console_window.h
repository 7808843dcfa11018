// The console window a double-click opens: Explorer gives ecmlink.exe a new
// console that closes the moment the program ends, taking the exit summary and
// any error report with it. A program that is alone on its console (nothing
// started it from cmd.exe or PowerShell) holds the window open until a key.
#pragma once

#include <windows.h>

namespace ecm::windows {

// Whether this process is the only one attached to its console.
bool aloneOnConsole();

// Prints "Press any key to close this window..." and waits for a key, Ctrl+C
// among them; closing the window ends it too. Keys typed before the message
// do not count.
void holdWindowUntilKey();

}  // namespace ecm::windows
