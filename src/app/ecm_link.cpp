#include "app/ecm_link.h"

#include <cstdint>

#include "app/context.h"
#include "app/key_command.h"
#include "app/pending_pass.h"
#include "link/data_stream_poll.h"
#include "screen/number_text.h"

namespace ecm {

namespace {

constexpr Tone kGoodPacketTones[] = {{1200, 5}, {1400, 5}};

bool showing(const Context& ctx) {
    return ctx.state.phase == Phase::LinkTest;
}

void writeChecksumLine(ConsoleText& screen, const LinkBuffers& link) {
    screen.moveCursor(25, 57);
    screen.writeText("Cksum:" + hexText(link.expectedChecksum) +
                     " - Byte64:" + hexText(link.dataPacket[64]) + "  ");
}

}  // namespace

LinkIo linkIo(Context& ctx) {
    return LinkIo{
        .port = ctx.platform.port,
        .pacer = ctx.platform.pacer,
        // The keys at every check, the screen only where the check may pause:
        // the bytes of a reply already in hand are read first, and the
        // terminal is then written once, not once per byte. While a frame
        // waits to be judged, its page is still to come: the checksum line
        // goes out with it, in one write (pollEcm).
        .beforeCheck =
            [&ctx] {
                if (!ctx.platform.port.bytesInHand() && !ctx.pending.frame)
                    ctx.platform.display.present(ctx.screen);
                readKeyCommandWithoutPresent(ctx);
            },
        .waitLimit = ctx.settings.waitLimit,
        .delayLoopCount = ctx.state.delayLoopCount,
        .afterRequest = {},  // only the sweep sets it
    };
}

// The frame held before this poll is judged and its page goes out with the
// last poll's checksum line, in one write, whether or not the data wait pauses
// (on a line that brings them at once it does not). The link-test screen
// leaves nothing to settle.
namespace {
void settleAndPresent(Context& ctx) {
    settlePendingPass(ctx);
    ctx.platform.display.present(ctx.screen);
}
}  // namespace

LinkError pollEcm(Context& ctx) {
    LinkIo io = linkIo(ctx);
    ConsoleText* trace = showing(ctx) ? &ctx.screen : nullptr;
    // This request's echo tells how the frame before it ended; that frame's
    // row and page are made while this reply's data are on their way.
    heldFrameWatchedByPoll(ctx);
    LinkError error = requestDataStream(io, ctx.link, trace);
    // Until this ECM's reply header is known, only the reply after the echo
    // tells whether a byte came between them: the frame before waits for it.
    const bool afterReply = ctx.link.echo.headerByPlace && error == LinkError::Good;
    if (!showing(ctx) && !afterReply) settleAndPresent(ctx);
    if (error != LinkError::Good) return error;
    error = readDataStreamReply(io, ctx.link, trace);
    if (!showing(ctx) && afterReply) settleAndPresent(ctx);
    if (error == LinkError::Good && showing(ctx)) ctx.platform.speaker.play(kGoodPacketTones);
    // Only a poll that got all its bytes has a checksum to show.
    if (error == LinkError::Good || error == LinkError::BadFrame)
        writeChecksumLine(ctx.screen, ctx.link);
    return error;
}

void awaitQuietLineAfterFailure(Context& ctx) {
    LinkIo io = linkIo(ctx);
    awaitQuietLineAfterFailure(io, ctx.link);
}

void drainStrayByte(Context& ctx) {
    std::uint8_t byte = 0;
    if (!takeStrayByte(ctx.platform.port, byte)) return;
    // A byte after a frame: this ECM's tail, or a sign the frame was read shifted.
    byteFollowedHeldFrame(ctx, byte);
    if (!showing(ctx)) return;
    ctx.screen.moveCursor(21, 2);
    ctx.screen.writeText("Last raw byte from COM 1 (not after 63-byte initialization): " +
                         hexText(byte));
}

}  // namespace ecm
