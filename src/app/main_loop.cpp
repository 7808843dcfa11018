#include "app/main_loop.h"

#include "app/context.h"
#include "app/ecm_link.h"
#include "app/key_command.h"
#include "app/pending_pass.h"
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
    ctx.screen.clearScreen();  // the new page is drawn when the pass is settled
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
    holdFrame(ctx, ctx.link.dataPacket, logRowDue(ctx));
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
    // The key pressed since the last pass, read without showing the screen:
    // the last poll's page is drawn and shown once this poll's request is
    // out, so neither delays the request.
    readKeyCommandWithoutPresent(ctx);
    // The bits of the packet before this pass's poll: decoded once the last
    // pass's row and page are made, which still show the bits before them.
    startPendingPass(ctx);
    drainStrayByte(ctx);   // a byte between the polls follows the frame before it
    applyLoggingKey(ctx);  // L turns logging on or off
    applyPageKey(ctx);     // a page number switches to that page
    // Only right after a page switch is no poll due.
    if (!(clockReading(ctx) > state.lastPollTime + ctx.settings.pollInterval)) return;
    state.lastPollTime = clockReading(ctx);  // the next poll is due an interval from now
    awaitQuietLineAfterFailure(ctx);         // a failed poll's leftovers go first
    // The last pass is settled once the request's echo and the reply header
    // are in, while the data come; before this poll's packet is held.
    const LinkError error = pollEcm(ctx);
    state.pollCount = state.pollCount + 1;  // every poll counts, good or failed
    takePollResult(ctx, error);             // the row is left for the next request
    updatePacketRate(ctx);                  // packets a second, once a rate window is over
    updatePortNotice(ctx);
    showPage(ctx);  // left for the next request, but a sweep starts here
}

void runMainLoop(Context& ctx) {
    for (;;) mainLoopPass(ctx);
}

}  // namespace ecm
