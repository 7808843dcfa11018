#include "link/data_stream_poll.h"

#include <string>

#include "link/byte_wait.h"
#include "link/echo_watch.h"
#include "screen/number_text.h"

namespace ecm {

namespace {

constexpr int kHeaderBytes = 7;
constexpr int kPacketBytes = 64;
// Silent checks in a row (2 ms pauses, a few byte times) that show the line
// has stopped after a failed poll.
constexpr int kQuietChecksAfterFailure = 3;
// Bytes that may come around the echo (left by the exchange before, or noise)
// before the echo or the header counts as missing.
constexpr std::size_t kMaxBytesPassedOver = 8;

void sendDataStreamRequest(LinkIo& io, ConsoleText* trace) {
    std::array<int, kDataStreamRequest.size()> statuses{};
    sendRequest(io, kDataStreamRequest, statuses);
    if (trace == nullptr) return;
    trace->writeText("Send status (successful is four 1's):", true);
    for (const int status : statuses) trace->writeText(numberItem(status, Precision::Single));
    trace->writeText("", true);
    trace->writeText("", true);
    trace->writeText("Echo and response:", true);
}

// The echo and the reply header, searched for in what comes back: bytes
// passed over are the last frame's (LinkBuffers::echo tells the caller how
// that frame ended). HeaderMissing when the line fell silent before they
// came, BadFrame when other bytes came instead.
LinkError readEchoAndHeader(LinkIo& io, LinkBuffers& link, WaitBudget& checks, ConsoleText* trace) {
    for (;;) {
        std::uint8_t byte = 0;
        if (!awaitByte(io, checks, true, byte)) {
            echoWaitEnded(link.echo);
            return LinkError::HeaderMissing;
        }
        if (trace != nullptr) trace->writeText(hexText(byte) + ",");
        if (takeEchoByte(link.echo, byte)) break;
        if (link.echo.passedOver.size() > kMaxBytesPassedOver) {
            // A header broken on the line costs this reply, not the frame before.
            echoSearchGivenUp(link.echo);
            if (link.echo.echoWhole) noteHeaderMissed(link.dataStreamHeader);
            return LinkError::BadFrame;
        }
    }
    std::copy(kDataStreamRequest.begin(), kDataStreamRequest.end(),
              link.responseHeader.begin() + 1);
    std::copy(link.echo.header.begin(), link.echo.header.end(), link.responseHeader.begin() + 5);
    return LinkError::Good;
}

// The 64 data bytes and the checksum.
LinkError readDataBytes(LinkIo& io, LinkBuffers& link, ConsoleText* trace) {
    // The data: the port may wake once for them all. Every byte starts the
    // wait afresh, the header's last one included.
    io.port.expectBytes(kPacketBytes);
    WaitBudget checks;
    if (trace != nullptr) {
        trace->writeText("", true);
        trace->writeText("", true);
        trace->writeText(
            "63-byte data pack (should stop receiving at byte 64 (C/S) when successful):  ", true);
    }
    for (int k = 1; k <= kPacketBytes; ++k) {
        if (!awaitByte(io, checks, true, link.dataPacket[k])) {
            return link.linkError = LinkError::ReplyStopped;
        }
        if (trace != nullptr) {
            trace->writeText(numberText(k, Precision::Single) + ":" + hexText(link.dataPacket[k]) +
                             " ");
        }
    }
    if (trace != nullptr) trace->writeText("", true);

    link.expectedChecksum = expectedChecksum(link.responseHeader, link.dataPacket);
    if (link.dataPacket[kPacketBytes] != link.expectedChecksum) {
        link.linkError = LinkError::BadFrame;
    } else {
        noteGoodReply(link.dataStreamHeader, link.echo.header,
                      onlyTailPassedOver(link.echo, link.dataStreamTail));
    }
    return link.linkError;
}

}  // namespace

std::uint8_t expectedChecksum(const std::array<std::uint8_t, 10>& header,
                              const std::array<std::uint8_t, 65>& packet) {
    int sum = header[5] + header[6] + header[7];
    for (int k = 1; k <= 63; ++k) sum += packet[k];
    return static_cast<std::uint8_t>((256 - sum % 256) % 256);
}

LinkError requestDataStream(LinkIo& io, LinkBuffers& link, ConsoleText* trace) {
    link.linkError = LinkError::Good;
    // The echo and the header first, on their own: they tell how the frame
    // before ended, and the caller's work for that frame is then done while
    // the data are on their way, not once the whole reply is in.
    io.port.expectBytes(kHeaderBytes);
    startReplyWatch(link.echo, kDataStreamRequest, link.dataStreamHeader);
    sendDataStreamRequest(io, trace);

    WaitBudget checks;
    return link.linkError = readEchoAndHeader(io, link, checks, trace);
}

LinkError readDataStreamReply(LinkIo& io, LinkBuffers& link, ConsoleText* trace) {
    const LinkError error = readDataBytes(io, link, trace);
    if (link.echo.headerByPlace) replyTakenByPlace(link.echo, error == LinkError::Good);
    return error;
}

LinkError pollDataStream(LinkIo& io, LinkBuffers& link, ConsoleText* trace) {
    const LinkError error = requestDataStream(io, link, trace);
    return error == LinkError::Good ? readDataStreamReply(io, link, trace) : error;
}

void awaitQuietLineAfterFailure(LinkIo& io, const LinkBuffers& link) {
    if (link.linkError != LinkError::Good) awaitQuietLine(io, kQuietChecksAfterFailure);
}

bool takeStrayByte(SerialPort& port, std::uint8_t& byte) {
    if (!port.bytesWaiting()) return false;
    byte = port.readByte();
    return true;
}

}  // namespace ecm
