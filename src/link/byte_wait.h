// The waits for received bytes. Every wait is counted in checks, not in time:
// one check runs the before-check callback (the program reads the keyboard
// there, so Q ends it from inside any wait) and then looks at the receive buffer; a check that
// finds nothing costs the platform's short pause, so a silent line does not spin. Only a check that
// found nothing and paused its whole time is silence on the line: one whose
// pause a key or an arriving byte cut short does not use up a wait.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "link/link_io.h"

namespace ecm {

enum class CheckResult {
    Byte,      // a byte is waiting
    Silence,   // nothing, and the pause ran its whole time
    CutShort,  // nothing, and a key or a byte ended the pause early
};

// One check.
CheckResult checkForByte(LinkIo& io);

// The checks one wait has used. Silent checks count against the wait limit;
// checks cut short are bounded on their own, far above any burst of keys, so
// a keyboard that keeps waking the pause cannot hold a wait for ever.
struct WaitBudget {
    float silentChecks = 0;
    float cutShortChecks = 0;
};

// Reads one byte within the wait limit. The data-stream poll starts the
// budget afresh after every byte it receives (resetOnByte); the memory read
// shares it between all bytes of a block. False when the limit ran out.
bool awaitByte(LinkIo& io, WaitBudget& budget, bool resetOnByte, std::uint8_t& byte);

// Takes and drops bytes until the line has been silent for `silentChecks`
// checks in a row, each a whole pause of a few byte times. Bounded like a
// wait, so a line that chatters without end cannot hold the caller. Gives the
// number of bytes dropped; with `taken`, they are added to it.
int awaitQuietLine(LinkIo& io, int silentChecks, std::vector<std::uint8_t>* taken = nullptr);

// The pause between request bytes: delayLoopCount passes of an empty loop.
void interByteDelay(const LinkIo& io);

// A request handed to the transmitter: with no pause between its bytes, in one
// write (the line gets the same bytes back to back, the program is woken once);
// with one, a byte at a time with the pause after each. Each byte's status
// (1 taken, 0 not) goes into `statuses`, which is as long as `request`.
void sendRequest(LinkIo& io, std::span<const std::uint8_t> request, std::span<int> statuses);

}  // namespace ecm
