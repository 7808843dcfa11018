// The waits for received bytes. Every wait is counted in checks, not in time:
// one check reads the keyboard (so Q ends the program from inside any wait)
// and then looks at the receive buffer; a check that finds nothing costs the
// platform's short pause, so a silent line does not spin.
#pragma once

#include <cstdint>

namespace ecm {

struct Context;

// One check; true when a byte is waiting.
bool checkForByte(Context& ctx);

// Reads one byte within the wait limit. `checks` is the caller's counter: the
// data-stream poll sets it back to 0 after every byte it receives
// (resetOnByte), the memory read shares it between all bytes of a block.
// Returns false when the limit ran out before a byte came.
bool awaitByte(Context& ctx, float& checks, bool resetOnByte, std::uint8_t& byte);

// The pause between request bytes: delayLoopCount passes of an empty loop.
void interByteDelay(const Context& ctx);

}  // namespace ecm
