// The program's use of the link: the port, pacer and keyboard lent to it for
// one call, and what the program shows of an exchange. On the link-test
// screen a poll traces every byte there and a good packet sounds two tones;
// in both phases a poll that got all its bytes writes the checksum line, and
// a stray byte is named only on the link-test screen.
#pragma once

#include "link/link_error.h"
#include "link/link_io.h"

namespace ecm {

struct Context;

// The link's borrowings for one call: every check reads the keyboard first
// (readKeyCommand), so Q ends the program from inside any wait.
LinkIo linkIo(Context& ctx);

LinkError pollEcm(Context& ctx);
void awaitQuietLineAfterFailure(Context& ctx);
void drainStrayByte(Context& ctx);

}  // namespace ecm
