#include "app/pending_pass.h"

#include "app/context.h"
#include "app/data_log.h"
#include "app/port_notice.h"
#include "app/program_end.h"
#include "app/show_page.h"
#include "channels/derived_values.h"
#include "channels/flag_bits.h"
#include "link/echo_watch.h"

namespace ecm {

namespace {

// Watches the line after a frame that no request followed, or whose poll was
// cut short.
void watchLine(Context& ctx, EchoWatch& echo) {
    LinkIo io{
        .port = ctx.platform.port,
        .pacer = ctx.platform.pacer,
        .beforeCheck = {},
        .waitLimit = ctx.settings.waitLimit,
        .delayLoopCount = ctx.state.delayLoopCount,
        .afterRequest = {},
    };
    watchLineAfterFrame(io, echo);
}

// How the held frame ended: told by the poll that followed it, or, when no
// request followed it (or the poll was cut short), by watching the line now;
// then what followed it, the bytes drained between the polls first, judged
// against this ECM's tail. The watch reads no keys: a key waits a few
// milliseconds for the next check.
LineAfterFrame lineAfterHeldFrame(Context& ctx) {
    EchoWatch& echo = ctx.link.echo;
    if (!ctx.pending.frame->watchedByPoll) startEchoWatch(echo, {}, {});
    if (echo.lineAfterFrame == LineAfterFrame::NotSeen) watchLine(ctx, echo);
    std::vector<std::uint8_t> after = ctx.pending.frame->drained;
    const std::span<const std::uint8_t> passed = bytesAfterFrame(echo);
    after.insert(after.end(), passed.begin(), passed.end());
    const LineAfterFrame line =
        judgeFrameEnding(ctx.link.dataStreamTail, after, echo.followedFrameSeen);
    ctx.state.lineNotice = lineNoticeText(ctx.link.dataStreamTail);
    return line;
}

// What settling the held frame gave: whether its bytes became the channels,
// and the time of the row it is due, if any.
struct Taken {
    bool frame = false;
    std::optional<float> rowTime;
};

// The frame's bytes become the channels; a void one is a link error of its
// own.
Taken takeHeldFrame(Context& ctx, LineAfterFrame lineAfter) {
    const HeldFrame frame = *ctx.pending.frame;
    ctx.pending.frame.reset();
    RunState& state = ctx.state;
    if (lineAfter == LineAfterFrame::BytesFollowed) {
        state.lastError = LinkError::BytesAfterFrame;
        state.errorCount = state.errorCount + 1;
        return {};
    }
    storePacketValues(ctx.channels, frame.packet);
    state.goodPacketCount = state.goodPacketCount + 1;
    computeDerivedValues(ctx.channels);
    return {.frame = true, .rowTime = frame.logRowTime};
}

Taken settleHeldFrame(Context& ctx) {
    if (!ctx.pending.frame) return {};
    return takeHeldFrame(ctx, lineAfterHeldFrame(ctx));
}

// `whole`: the page and the bits too. The copy the row and the page read is
// the channels as they are once a frame is taken, with the bits as the last
// settling decoded them: a row shows the bits of the packet before its own,
// as the page does. A new pass without a frame takes the copy too, so the
// page catches up with the bits.
Status settle(Context& ctx, bool whole) {
    PendingPass& pending = ctx.pending;
    const Taken taken = settleHeldFrame(ctx);
    if (taken.frame || (whole && pending.valuesDue))
        pending.shown = frameValuesOf(ctx.channels, ctx.flags);
    if (taken.rowTime) {
        Status written = writeLogRow(ctx, *taken.rowTime, pending.shown);
        if (!written) return written;
    }
    if (!whole) return {};
    if (pending.pageDue) {
        pending.pageDue = false;
        drawCurrentPage(ctx);
    }
    if (pending.valuesDue) {
        pending.valuesDue = false;
        decodeFlagBits(ctx.channels, ctx.flags);
    }
    return {};
}

}  // namespace

void holdFrame(Context& ctx, const std::array<std::uint8_t, 65>& packet,
               std::optional<float> logRowTime) {
    ctx.pending.frame = HeldFrame{
        .packet = packet, .logRowTime = logRowTime, .watchedByPoll = false, .drained = {}};
}

void startPendingPass(Context& ctx) {
    ctx.pending.valuesDue = true;
}

void drawPageWhenSettled(Context& ctx) {
    ctx.pending.pageDue = true;
}

void heldFrameWatchedByPoll(Context& ctx) {
    if (ctx.pending.frame) ctx.pending.frame->watchedByPoll = true;
}

void byteFollowedHeldFrame(Context& ctx, std::uint8_t byte) {
    if (ctx.pending.frame) ctx.pending.frame->drained.push_back(byte);
}

void settlePendingPass(Context& ctx) {
    if (Status settled = settle(ctx, true); !settled) throw FatalError(settled.problem());
}

Status settlePendingRow(Context& ctx) {
    return settle(ctx, false);
}

}  // namespace ecm
