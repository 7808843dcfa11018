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
    sendRequest(ctx);

    float checks = 0;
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
    if (link.dataPacket[kPacketBytes] != link.expectedChecksum) {
        link.linkError = LinkError::ChecksumWrong;
    } else if (showing(ctx)) {
        ctx.platform.speaker.play(kGoodPacketTones);
    }
    writeChecksumLine(ctx);
    return link.linkError;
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
