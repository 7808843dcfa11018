#include "link/data_stream_poll.h"

#include <string>

#include "app/context.h"
#include "link/byte_wait.h"
#include "screen/number_text.h"

namespace ecm {

namespace {

constexpr int kHeaderBytes = 7;
constexpr int kPacketBytes = 64;
constexpr Tone kGoodPacketTones[] = {{1200, 5}, {1400, 5}};
constexpr std::array<std::uint8_t, 3> kReplyHeader{0x80, 0x95, 0x01};
// Silent checks in a row (2 ms pauses, a few byte times) that show the line
// has stopped after a failed poll.
constexpr int kQuietChecksAfterFailure = 3;

bool showing(const Context& ctx) { return ctx.state.phase == Phase::LinkTest; }

void sendRequest(Context& ctx) {
    ConsoleText& screen = ctx.screen;
    for (std::size_t i = 0; i < kDataStreamRequest.size(); ++i) {
        const int status = ctx.platform.port.writeByte(kDataStreamRequest[i]);
        if (showing(ctx)) {
            if (i == 0) screen.writeText("Send status (successful is four 1's):", true);
            screen.writeText(numberItem(status, Precision::Single));
            if (i == kDataStreamRequest.size() - 1) {
                screen.writeText("", true);
                screen.writeText("", true);
                screen.writeText("Echo and response:", true);
            }
        }
        interByteDelay(ctx);
    }
}

// A whole frame is this request's reply only when the four echo bytes are the
// request and the reply header is 80 95 01 in its place: a frame shifted by a
// stray or late byte can pass the checksum by chance, never this test.
bool frameIsThisReply(const LinkBuffers& link) {
    for (std::size_t i = 0; i < kDataStreamRequest.size(); ++i) {
        if (link.responseHeader[i + 1] != kDataStreamRequest[i]) return false;
    }
    return link.responseHeader[5] == kReplyHeader[0] && link.responseHeader[6] == kReplyHeader[1] &&
           link.responseHeader[7] == kReplyHeader[2];
}

void writeChecksumLine(Context& ctx) {
    ctx.screen.moveCursor(25, 57);
    ctx.screen.writeText("Cksum:" + hexText(ctx.link.expectedChecksum) +
                         " - Byte64:" + hexText(ctx.link.dataPacket[kPacketBytes]) + "  ");
}

}  // namespace

std::uint8_t expectedChecksum(const std::array<std::uint8_t, 10>& header,
                              const std::array<std::uint8_t, 65>& packet) {
    int sum = header[5] + header[6] + header[7];
    for (int k = 1; k <= 63; ++k) sum += packet[k];
    return static_cast<std::uint8_t>((256 - sum % 256) % 256);
}

LinkError pollDataStream(Context& ctx) {
    LinkBuffers& link = ctx.link;
    ConsoleText& screen = ctx.screen;
    link.linkError = LinkError::Good;
    // The echo, the header and the data: the port may wake once for them all.
    ctx.platform.port.expectBytes(kHeaderBytes + kPacketBytes);
    sendRequest(ctx);

    WaitBudget checks;
    for (int i = 1; i <= kHeaderBytes; ++i) {
        if (!awaitByte(ctx, checks, true, link.responseHeader[i])) {
            return link.linkError = LinkError::HeaderMissing;
        }
        if (showing(ctx)) screen.writeText(hexText(link.responseHeader[i]) + ",");
    }
    if (showing(ctx)) {
        screen.writeText("", true);
        screen.writeText("", true);
        screen.writeText(
            "63-byte data pack (should stop receiving at byte 64 (C/S) when successful):  ", true);
    }
    for (int k = 1; k <= kPacketBytes; ++k) {
        if (!awaitByte(ctx, checks, true, link.dataPacket[k])) {
            return link.linkError = LinkError::ReplyStopped;
        }
        if (showing(ctx)) {
            screen.writeText(numberText(k, Precision::Single) + ":" + hexText(link.dataPacket[k]) +
                             " ");
        }
    }
    if (showing(ctx)) screen.writeText("", true);

    link.expectedChecksum = expectedChecksum(link.responseHeader, link.dataPacket);
    if (link.dataPacket[kPacketBytes] != link.expectedChecksum || !frameIsThisReply(link)) {
        link.linkError = LinkError::BadFrame;
    } else if (showing(ctx)) {
        ctx.platform.speaker.play(kGoodPacketTones);
    }
    writeChecksumLine(ctx);
    return link.linkError;
}

void awaitQuietLineAfterFailure(Context& ctx) {
    if (ctx.link.linkError != LinkError::Good) awaitQuietLine(ctx, kQuietChecksAfterFailure);
}

void drainStrayByte(Context& ctx) {
    if (!ctx.platform.port.bytesWaiting()) return;
    const std::uint8_t byte = ctx.platform.port.readByte();
    if (!showing(ctx)) return;
    ctx.screen.moveCursor(21, 2);
    ctx.screen.writeText("Last raw byte from COM 1 (not after 63-byte initialization): " +
                         hexText(byte));
}

}  // namespace ecm
