#include "app/show_page.h"

#include "app/context.h"
#include "app/memory_dump.h"
#include "app/pending_pass.h"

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
        .portNotice = state.portNotice.empty() ? state.lineNotice : state.portNotice,
        .portRowHoldsNotice = state.portNoticeShown,
        .lastError = static_cast<int>(state.lastError),
        .errorCount = state.errorCount,
        .pollCount = state.pollCount,
        .packetRate = state.packetRate,
        .channels = ctx.channels,
        .flags = ctx.flags,
        .values = ctx.pending.shown,
        .dumpOutcome = state.dumpOutcome,
        .dumpNote = state.dumpNote,
    };
}

void drawCurrentPage(Context& ctx) {
    drawPage(ctx.screen, pageView(ctx));
    ctx.state.portNoticeShown = !ctx.state.portNotice.empty() || !ctx.state.lineNotice.empty();
}

void showPage(Context& ctx) {
    if (!sweepAsked(ctx)) {
        // Drawn once the next request is out, and shown at its first pause,
        // so drawing never delays the next request.
        drawPageWhenSettled(ctx);
        return;
    }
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
