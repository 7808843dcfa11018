#include "app/link_test.h"

#include "app/context.h"
#include "app/key_command.h"
#include "link/data_stream_poll.h"

namespace ecm {

namespace {

constexpr const char* kInstructions[] = {
    "This program is intended for use with a Max-232 circuit on COM 1 going",
    "to 86-89 GM TPI MAF ALDL pin E or M (data) with common ground on pin A.",
    "Ensure that 10kohm resistor is across pins A and B.",
    "Keep pressing 1 until a nice 63-byte data packet appears each time you",
    "press 1, then press 2 to enter program:",
};

}  // namespace

bool linkTestPass(Context& ctx) {
    readKeyCommand(ctx);
    ctx.screen.moveCursor(1, 1);
    for (const char* line : kInstructions) ctx.screen.writeText(line, true);
    ctx.screen.moveCursor(7, 1);
    if (ctx.state.commandKey == "2") {
        ctx.state.commandKey.clear();
        ctx.screen.clearScreen();
        ctx.state.phase = Phase::Running;
        return false;
    }
    if (ctx.state.commandKey == "1") {
        ctx.state.commandKey.clear();
        pollDataStream(ctx);  // a check of the link only: the result is shown, not used
    }
    drainStrayByte(ctx);
    return true;
}

void runLinkTest(Context& ctx) {
    // Between passes, the short wait of an empty check (it ends when a key or a
    // byte comes), so the screen waiting for a key does not spin.
    while (linkTestPass(ctx)) ctx.platform.pacer.afterEmptyCheck();
}

}  // namespace ecm
