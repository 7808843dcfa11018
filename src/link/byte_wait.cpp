#include "link/byte_wait.h"

#include "app/context.h"
#include "app/key_command.h"

namespace ecm {

bool checkForByte(Context& ctx) {
    readKeyCommand(ctx);
    if (ctx.platform.port.bytesWaiting()) return true;
    ctx.platform.pacer.afterEmptyCheck();
    return false;
}

bool awaitByte(Context& ctx, float& checks, bool resetOnByte, std::uint8_t& byte) {
    for (;;) {
        checks += 1;
        if (checks > ctx.settings.waitLimit) return false;
        if (checkForByte(ctx)) {
            if (resetOnByte) checks = 0;
            byte = ctx.platform.port.readByte();
            return true;
        }
    }
}

void interByteDelay(const Context& ctx) {
    // An empty loop, as calibrated at start-up; with no delay set it runs no pass.
    volatile float pass = 0;
    while (pass < ctx.state.delayLoopCount) pass = pass + 1.0f;
}

}  // namespace ecm
