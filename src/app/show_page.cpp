#include "app/show_page.h"

#include "app/context.h"
#include "app/last_pass.h"
#include "app/memory_dump.h"

namespace ecm {

namespace {

bool sweepAsked(const Context& ctx) {
    const std::string& key = ctx.state.commandKey;
    return ctx.state.page == 5 && (key == "D" || key == "d");
}

}  // namespace

PageView pageView(const Context& ctx) {
    const RunState& state = ctx.state;
    return PageView{
        .page = state.page,
        .logStateText = state.logStateText,
        .logStateColour = state.logStateColour,
        .portNotice = state.portNotice,
        .portRowHoldsNotice = state.portNoticeShown,
        .lastError = static_cast<int>(state.lastError),
        .errorCount = state.errorCount,
        .pollCount = state.pollCount,
        .packetRate = state.packetRate,
        .channels = ctx.channels,
        .flags = ctx.flags,
        .dumpOutcome = state.dumpOutcome,
        .dumpNote = state.dumpNote,
    };
}

void drawCurrentPage(Context& ctx) {
    drawPage(ctx.screen, pageView(ctx));
    ctx.state.portNoticeShown = !ctx.state.portNotice.empty();
}

void showPage(Context& ctx) {
    if (!sweepAsked(ctx)) {
        // Drawn and shown at the next poll's first check, so drawing never
        // delays the next request.
        ctx.state.lastPassLeft.drawPage = true;
        return;
    }
    finishLastPass(ctx);  // the packet's row goes to the log before the sweep
    // The new sweep's progress takes row 8: the last one's outcome is not drawn.
    ctx.state.dumpOutcome.clear();
    ctx.state.dumpNote.clear();
    drawCurrentPage(ctx);
    drawDumpStarted(ctx.screen);
    dumpMemory(ctx);
    ctx.state.commandKey.clear();  // keys pressed during the sweep are dropped with it
    drawCurrentPage(ctx);          // a complete sweep cleared the screen
}

}  // namespace ecm
