#include "app/main_loop.h"

#include "app/context.h"
#include "app/ecm_link.h"
#include "app/key_command.h"
#include "app/last_pass.h"
#include "app/port_notice.h"
#include "app/show_page.h"
#include "screen/number_text.h"

namespace ecm {

namespace {

float clockReading(Context& ctx) {
    return static_cast<float>(ctx.platform.clock.now());
}

void applyLoggingKey(Context& ctx) {
    RunState& state = ctx.state;
    if (state.commandKey != "L" && state.commandKey != "l") return;
    finishLastPass(ctx);  // its row before the switch-off's empty line
    state.commandKey.clear();
    if (state.loggingOn == 0) {
        state.loggingOn = 1;
        state.logStateText = "ON ";
        state.logStateColour = ctx.settings.logOnColour;
    } else {
        state.loggingOn = 0;
        state.logStateText = "OFF";
        writeLogBreak(ctx);
        state.logStateColour = ctx.settings.logOffColour;
    }
}

void applyPageKey(Context& ctx) {
    RunState& state = ctx.state;
    const double v = leadingNumber(state.commandKey);
    if (v == state.page || v < 1 || v > ctx.settings.pageCount) return;
    finishLastPass(ctx);
    ctx.screen.clearScreen();
    state.page = static_cast<int>(v);
    state.lastPollTime = clockReading(ctx) - ctx.settings.pollInterval;
    state.commandKey.clear();
}

void takePollResult(Context& ctx, LinkError error) {
    RunState& state = ctx.state;
    if (error != LinkError::Good) {
        state.lastError = error;
        state.errorCount = state.errorCount + 1;
        return;
    }
    // Held until the next request's echo shows the frame ended where it should.
    state.lastPassLeft.frame =
        HeldFrame{.packet = ctx.link.dataPacket, .logRowTime = logRowDue(ctx)};
}

void updatePortNotice(Context& ctx) {
    ctx.state.portNotice = portNoticeText(ctx.platform.port.status());
}

void updatePacketRate(Context& ctx) {
    RunState& state = ctx.state;
    const float t = clockReading(ctx);
    if (t - state.rateWindowStart < ctx.settings.rateWindow) return;
    state.packetRate = state.goodPacketCount / (t - state.rateWindowStart);
    state.rateWindowStart = t;
    state.goodPacketCount = 0;
}

}  // namespace

void mainLoopPass(Context& ctx) {
    RunState& state = ctx.state;
    // 1. The last poll's frame is shown by this poll's first check, so drawing
    // it does not delay the request.
    readKeyCommandWithoutPresent(ctx);
    // 2. The bits of the packet before this pass's poll: decoded after the last
    // pass's row and page, which still show the bits before them.
    state.lastPassLeft.decodeFlagBits = true;
    drainStrayByte(ctx);   // 3
    applyLoggingKey(ctx);  // 4
    applyPageKey(ctx);     // 5
    // 6. Only right after a page switch is no poll due.
    if (!(clockReading(ctx) > state.lastPollTime + ctx.settings.pollInterval)) {
        finishLastPass(ctx);
        return;
    }
    state.lastPollTime = clockReading(ctx);  // 7
    awaitQuietLineAfterFailure(ctx);         // 8: a failed poll's leftovers go first
    // The last pass is finished at the poll's first check, once the request is
    // out; whatever happens, before this poll's packet is taken.
    const LinkError error = pollEcm(ctx);
    finishLastPass(ctx);
    state.pollCount = state.pollCount + 1;  // 9
    takePollResult(ctx, error);             // 10: the row is left for the next request
    updatePacketRate(ctx);                  // 11
    updatePortNotice(ctx);
    showPage(ctx);  // 12: left for the next request, but a sweep starts here
}

void runMainLoop(Context& ctx) {
    for (;;) mainLoopPass(ctx);
}

}  // namespace ecm
