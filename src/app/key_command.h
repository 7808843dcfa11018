// readKeyCommand: the keyboard routine every waiting loop calls. It shows the
// screen model on the terminal, reads at most one key without waiting, ends the
// program on Q or q (or a termination signal) after the closing steps, and
// remembers the command keys 1-9, L, l, D and d in commandKey.
#pragma once

#include "platform/seams.h"

namespace ecm {

struct Context;

// The key filter on its own: whether a key is one of the remembered command keys.
bool isCommandKey(const Key& key);

void readKeyCommand(Context& ctx);
// The same without showing the screen first, where the frame goes out at a
// better moment: the main loop's first step (the last poll's frame goes out at
// the next poll's first pause, not between a reply's last byte and the next
// request) and a sweep's checks (its screen goes out once a block).
void readKeyCommandWithoutPresent(Context& ctx);

// Ends the program with `exitStatus`: throws ProgramEnd, which runToEnd
// (app/startup.h) takes, closes everything and shows the exit message.
[[noreturn]] void quitProgram(Context& ctx, int exitStatus);

}  // namespace ecm
