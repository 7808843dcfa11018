/*
 * Turns received bytes into recognised requests and builds the exact bytes of the replies. The
 * caller keeps one RequestParser and passes it to feedByte for each byte; the parser carries the
 * state, the address bytes and the held count between calls, while the returned ParseStep tells
 * only what that one byte did. A request ends with a good or bad checksum or is dropped midway,
 * and each way the parser goes back to its defaults. The reply builders keep no state and share
 * zeroSumChecksum with the parser.
 */
#include "protocol.h"

#include <algorithm>
#include <numeric>

namespace ecm::sim {

namespace {

constexpr std::array<std::uint8_t, 3> kDataStreamHeader{kRequestStart, kReplyCode, kDataStreamMode};
constexpr std::array<std::uint8_t, 3> kMemoryReadHeader{kRequestStart, kReplyCode, kMemoryReadMode};

// A byte seen while no request is in progress: only 0x80 opens one.
void takeIdleByte(RequestParser& parser, std::uint8_t byte, ParseStep& step) {
    if (byte != kRequestStart) {
        step.droppedBytes += 1;
        return;
    }
    parser.state = ParseState::GotStart;
    parser.heldBytes = 1;
    step.partOfRequest = true;
    step.startedRequest = true;
}

// The request in progress cannot go on: its bytes were not a request after
// all, and this byte is looked at afresh.
void dropAndRestart(RequestParser& parser, std::uint8_t byte, ParseStep& step) {
    // heldBytes does not include the current byte, which takeIdleByte counts if it drops it too:
    // 80 56 33 reports 3 dropped bytes, while 80 56 80 reports 2 and leaves the last 80 as the
    // start of a new request.
    step.droppedBytes += parser.heldBytes;
    // The reset must come after heldBytes is read and before the byte is looked at again, since
    // takeIdleByte expects an idle parser.
    parser = RequestParser{};
    takeIdleByte(parser, byte, step);
}

void advance(RequestParser& parser, ParseState next, ParseStep& step) {
    parser.state = next;
    parser.heldBytes += 1;
    step.partOfRequest = true;
}

// The checksum position: the request ends here whatever the byte is.
void finish(RequestParser& parser, RequestKind kind, std::uint8_t byte,
            std::span<const std::uint8_t> body, ParseStep& step) {
    step.partOfRequest = true;
    // For 80 56 01 the sum is 215, so only 41 (0x29) completes the request.
    if (byte == zeroSumChecksum(body)) {
        step.completed = kind;
        // A data-stream request never stores address bytes, so its address comes out as 0.
        step.address = static_cast<std::uint16_t>(parser.high << 8 | parser.low);
    } else {
        // The byte is used up even when it is 0x80: it opens no new request, and nothing is added
        // to droppedBytes.
        step.badChecksum = true;
    }
    parser = RequestParser{};
}

}  // namespace

std::uint8_t zeroSumChecksum(std::span<const std::uint8_t> bytes) {
    const unsigned sum = std::accumulate(bytes.begin(), bytes.end(), 0u);
    // The outer remainder matters when the sum is already a multiple of 256: 256 - 0 becomes 0.
    return static_cast<std::uint8_t>((256 - sum % 256) % 256);
}

ParseStep feedByte(RequestParser& parser, std::uint8_t byte) {
    ParseStep step;
    switch (parser.state) {
        case ParseState::Idle:
            takeIdleByte(parser, byte, step);
            break;
        case ParseState::GotStart:
            if (byte == kDataStreamCode) {
                advance(parser, ParseState::DataMode, step);
            } else if (byte == kMemoryReadCode) {
                advance(parser, ParseState::MemoryMode, step);
            } else {
                dropAndRestart(parser, byte, step);
            }
            break;
        case ParseState::DataMode:
            if (byte == kDataStreamMode) {
                advance(parser, ParseState::DataCheck, step);
            } else {
                dropAndRestart(parser, byte, step);
            }
            break;
        case ParseState::DataCheck: {
            const std::array<std::uint8_t, 3> body{kRequestStart, kDataStreamCode, kDataStreamMode};
            finish(parser, RequestKind::DataStream, byte, body, step);
            break;
        }
        case ParseState::MemoryMode:
            if (byte == kMemoryReadMode) {
                advance(parser, ParseState::MemoryHigh, step);
            } else {
                dropAndRestart(parser, byte, step);
            }
            break;
        case ParseState::MemoryHigh:
            // Address bytes may have any value, so a 0x80 here is data and does not restart the
            // parser.
            parser.high = byte;
            advance(parser, ParseState::MemoryLow, step);
            break;
        case ParseState::MemoryLow:
            parser.low = byte;
            advance(parser, ParseState::MemoryCheck, step);
            break;
        case ParseState::MemoryCheck: {
            const std::array<std::uint8_t, 5> body{kRequestStart, kMemoryReadCode, kMemoryReadMode,
                                                   parser.high, parser.low};
            finish(parser, RequestKind::MemoryRead, byte, body, step);
            break;
        }
    }
    return step;
}

// Filled by index into a vector of its final size: building it by insert()
// trips a false array-bounds warning in GCC 12.
std::vector<std::uint8_t> dataStreamReply(const DataBytes& data) {
    std::vector<std::uint8_t> reply(kDataStreamHeader.size() + kDataBytes + 1);
    std::copy(kDataStreamHeader.begin(), kDataStreamHeader.end(), reply.begin());
    std::copy(data.begin(), data.end(), reply.begin() + kDataStreamHeader.size());
    reply.back() = zeroSumChecksum(std::span(reply).first(reply.size() - 1));
    return reply;
}

std::vector<std::uint8_t> memoryReadReply(std::span<const std::uint8_t, kImageSize> image,
                                          std::uint16_t address, bool trailingChecksum) {
    const std::size_t body = kMemoryReadHeader.size() + kMemoryBlock;
    std::vector<std::uint8_t> reply(body + (trailingChecksum ? 1 : 0));
    std::copy(kMemoryReadHeader.begin(), kMemoryReadHeader.end(), reply.begin());
    for (std::size_t i = 0; i < kMemoryBlock; ++i) {
        // The sum is wider than 16 bits, so the remainder does the wrapping: from 0xFFF0, i = 16
        // reads image[0].
        reply[kMemoryReadHeader.size() + i] = image[(address + i) % kImageSize];
    }
    if (trailingChecksum) reply.back() = zeroSumChecksum(std::span(reply).first(body));
    return reply;
}

void replaceReplyHeader(std::vector<std::uint8_t>& reply, const std::array<std::uint8_t, 3>& header,
                        bool hasChecksum) {
    if (reply.size() < header.size()) return;
    int change = 0;
    for (std::size_t i = 0; i < header.size(); ++i) {
        change += header[i] - reply[i];
        reply[i] = header[i];
    }
    // Taking the header's change off the last byte keeps the total mod 256 as it was, so the
    // checksum must already be right. Changing 0x80 to 0xF0 adds 112; a checksum of 0x10 becomes
    // 16 - 112 = -96, stored as 0xA0.
    if (hasChecksum) reply.back() = static_cast<std::uint8_t>(reply.back() - change);
}

std::array<std::uint8_t, 6> memoryReadRequest(std::uint16_t address) {
    std::array<std::uint8_t, 6> request{kRequestStart,
                                        kMemoryReadCode,
                                        kMemoryReadMode,
                                        static_cast<std::uint8_t>(address >> 8),
                                        static_cast<std::uint8_t>(address & 0xFF),
                                        0};
    // For address 0x8000 the first five bytes sum to 346, or 90 mod 256, giving a checksum of 166
    // (0xA6).
    request[5] = zeroSumChecksum(std::span(request).first(5));
    return request;
}

}  // namespace ecm::sim
