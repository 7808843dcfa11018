#include "app/show_page.h"

#include "app/context.h"
#include "app/memory_dump.h"

namespace ecm {

namespace {

bool sweepAsked(const Context& ctx) {
    const std::string& key = ctx.state.commandKey;
    return ctx.state.page == 5 && (key == "D" || key == "d");
}

void drawCurrentPage(Context& ctx) {
    drawPage(ctx.screen, pageView(ctx));
    ctx.state.portNoticeShown = !ctx.state.portNotice.empty();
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
    };
}

void showPage(Context& ctx) {
    const bool sweep = sweepAsked(ctx);
    // The new sweep's progress takes row 8: the last one's outcome is not drawn.
    if (sweep) ctx.state.dumpOutcome.clear();
    drawCurrentPage(ctx);
    if (sweep) {
        drawDumpStarted(ctx.screen);
        dumpMemory(ctx);
        ctx.state.commandKey.clear();  // keys pressed during the sweep are dropped with it
        drawCurrentPage(ctx);          // a complete sweep cleared the screen
    }
    // Not shown here: the next poll's first check shows it, so drawing never
    // delays the next request.
}

}  // namespace ecm
