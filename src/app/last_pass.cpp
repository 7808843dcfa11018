#include "app/last_pass.h"

#include "app/context.h"
#include "app/data_log.h"
#include "app/key_command.h"
#include "app/program_end.h"
#include "app/show_page.h"
#include "channels/derived_values.h"
#include "channels/flag_bits.h"
#include "link/echo_watch.h"

namespace ecm {

namespace {

// The frame's bytes become the channels and its row is due; or, void, it is
// counted as a link error of its own.
void takeHeldFrame(Context& ctx, LineAfterFrame lineAfter) {
    PassRemainder& left = ctx.state.lastPassLeft;
    const HeldFrame frame = *left.frame;
    left.frame.reset();
    RunState& state = ctx.state;
    if (lineAfter == LineAfterFrame::BytesFollowed) {
        state.lastError = LinkError::BytesAfterFrame;
        state.errorCount = state.errorCount + 1;
        return;
    }
    storePacketValues(ctx.channels, frame.packet);
    state.goodPacketCount = state.goodPacketCount + 1;
    computeDerivedValues(ctx.channels);
    left.logRowTime = frame.logRowTime;
}

LinkIo watchingIo(Context& ctx, bool readKeys) {
    LinkIo io{
        .port = ctx.platform.port,
        .pacer = ctx.platform.pacer,
        .beforeCheck = {},
        .waitLimit = ctx.settings.waitLimit,
        .delayLoopCount = ctx.state.delayLoopCount,
        .beforeRequest = {},
    };
    if (readKeys) io.beforeCheck = [&ctx] { readKeyCommandWithoutPresent(ctx); };
    return io;
}

// How the held frame ended: told by the next poll as it reads its echo, or,
// when no request has followed the frame, by watching the line now.
LineAfterFrame lineAfterHeldFrame(Context& ctx, bool readKeys) {
    HeldFrame& frame = *ctx.state.lastPassLeft.frame;
    EchoWatch& echo = ctx.link.echo;
    if (!frame.watched) {
        startEchoWatch(echo, {}, {});
        frame.watched = true;
    } else if (readKeys) {
        return echo.lineAfterFrame;  // the poll watches; it may not have seen enough yet
    }
    // Also at the end of a poll cut short: what is still coming tells.
    if (echo.lineAfterFrame != LineAfterFrame::NotSeen) return echo.lineAfterFrame;
    LinkIo io = watchingIo(ctx, readKeys);
    return watchLineAfterFrame(io, echo);
}

// False while the held frame cannot be judged yet.
bool judgeHeldFrame(Context& ctx, bool readKeys) {
    if (!ctx.state.lastPassLeft.frame) return true;
    const LineAfterFrame lineAfter = lineAfterHeldFrame(ctx, readKeys);
    if (lineAfter == LineAfterFrame::NotSeen) return false;
    takeHeldFrame(ctx, lineAfter);
    return true;
}

// Taken before it is written: a row that fails is not tried again on the way out.
void writeLeftRow(Context& ctx) {
    PassRemainder& left = ctx.state.lastPassLeft;
    if (!left.logRowTime) return;
    const float rowTime = *left.logRowTime;
    left.logRowTime.reset();
    writeLogRow(ctx, rowTime);
}

}  // namespace

void finishLastPass(Context& ctx) {
    PassRemainder& left = ctx.state.lastPassLeft;
    if (!judgeHeldFrame(ctx, true)) return;
    writeLeftRow(ctx);
    if (left.drawPage) {
        left.drawPage = false;
        drawCurrentPage(ctx);
    }
    if (left.decodeFlagBits) {
        left.decodeFlagBits = false;
        decodeFlagBits(ctx.channels, ctx.flags);
    }
}

void voidHeldFrame(Context& ctx) {
    if (ctx.state.lastPassLeft.frame) takeHeldFrame(ctx, LineAfterFrame::BytesFollowed);
}

std::string finishLastPassRow(Context& ctx) {
    if (!ctx.log.file) return {};
    try {
        judgeHeldFrame(ctx, false);
        writeLeftRow(ctx);
    } catch (const FatalError& e) {
        return e.what();
    }
    return {};
}

}  // namespace ecm
