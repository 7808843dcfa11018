// The running program: pass after pass, read a key, decode the flag bits,
// drop a stray byte, take the logging and page keys, poll the ECM, take a good
// packet into the channels, the derived values and the log, update the packet
// rate, and draw the current page. The log row, the page and the flag bits of
// a pass are done once the next request is out (app/pending_pass.h).
#pragma once

namespace ecm {

struct Context;

// One pass of the loop, in its twelve steps.
void mainLoopPass(Context& ctx);
[[noreturn]] void runMainLoop(Context& ctx);

}  // namespace ecm
