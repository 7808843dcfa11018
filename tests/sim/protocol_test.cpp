/*
 * Checks both directions of the serial protocol. Request bytes go one at a time into a parser that
 * keeps its state between calls and reports, per byte, completed requests, bad checksums and
 * dropped bytes; feedAll sums those reports for the tests. Replies are then built from data bytes
 * or a memory image and checked for header, payload and length. Where a message carries a
 * checksum, its bytes must sum to 0 mod 256.
 */
#include "protocol.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "memory_image.h"

namespace ecm::sim {
namespace {

// What a run of bytes did to a fresh parser, summed over the bytes.
struct Outcome {
    std::vector<RequestKind> completed;
    // Runs parallel to completed: one entry per finished request of either kind, though only a
    // memory read gives it a meaning.
    std::vector<std::uint16_t> addresses;
    int badChecksums = 0;
    int dropped = 0;
    int started = 0;
};

// The caller owns the parser, so a second call carries on in the middle of a request. The counts
// start again from zero with each call.
Outcome feedAll(RequestParser& parser, const std::vector<std::uint8_t>& bytes) {
    Outcome out;
    for (std::uint8_t b : bytes) {
        const ParseStep step = feedByte(parser, b);
        if (step.completed != RequestKind::None) {
            out.completed.push_back(step.completed);
            out.addresses.push_back(step.address);
        }
        out.badChecksums += step.badChecksum ? 1 : 0;
        // A count, not a flag: a byte that cannot continue a request also discards the ones before
        // it. In 0x80 0x57 the 0x80 is not yet counted when it arrives, and both are dropped once
        // 0x57 fails to fit.
        out.dropped += step.droppedBytes;
        out.started += step.startedRequest ? 1 : 0;
    }
    return out;
}

// Not reduced to a byte, so callers take the result mod 256 themselves.
unsigned sum(const std::vector<std::uint8_t>& bytes) {
    return std::accumulate(bytes.begin(), bytes.end(), 0u);
}

TEST(RequestParser, RecognisesRequestsAndIgnoresTheRest) {
    // The first five bytes, 0x80 0x58 0x02 0x1A 0x40, sum to 0x134, so the right checksum is 0xCC.
    // The bad-checksum row below sends the same address with 0x00.
    const auto mem = memoryReadRequest(0x1A40);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::vector<RequestKind> completed;
        int badChecksums;
        int dropped;
    };
    // Bytes of a request that fails its checksum count as one bad checksum and not as dropped. In
    // "0x80 restarts" the second and third 0x80 each displace the one before, so two are dropped
    // and the third opens the request.
    const Case cases[] = {
        // The two requests as the monitor sends them.
        {"data stream", {0x80, 0x56, 0x01, 0x29}, {RequestKind::DataStream}, 0, 0},
        {"memory read", {mem.begin(), mem.end()}, {RequestKind::MemoryRead}, 0, 0},
        // A wrong checksum ends the request, which is then ignored.
        {"data stream, bad checksum", {0x80, 0x56, 0x01, 0x28}, {}, 1, 0},
        {"memory read, bad checksum", {0x80, 0x58, 0x02, 0x1A, 0x40, 0x00}, {}, 1, 0},
        {"bad checksum then good request",
         {0x80, 0x56, 0x01, 0x2A, 0x80, 0x56, 0x01, 0x29},
         {RequestKind::DataStream},
         1,
         0},
        // Garbage is dropped; the next 0x80 starts afresh.
        {"garbage before",
         {0x00, 0xFF, 0x12, 0x80, 0x56, 0x01, 0x29},
         {RequestKind::DataStream},
         0,
         3},
        {"unknown second byte",
         {0x80, 0x57, 0x80, 0x56, 0x01, 0x29},
         {RequestKind::DataStream},
         0,
         2},
        {"wrong mode byte",
         {0x80, 0x56, 0x02, 0x80, 0x56, 0x01, 0x29},
         {RequestKind::DataStream},
         0,
         3},
        {"0x80 restarts", {0x80, 0x80, 0x80, 0x56, 0x01, 0x29}, {RequestKind::DataStream}, 0, 2},
        {"memory mode wrong",
         {0x80, 0x58, 0x01, 0x80, 0x56, 0x01, 0x29},
         {RequestKind::DataStream},
         0,
         3},
        {"lone start", {0x80}, {}, 0, 0},
        // Address bytes may be anything, 0x80 included.
        {"address 0x8080", {0x80, 0x58, 0x02, 0x80, 0x80, 0x26}, {RequestKind::MemoryRead}, 0, 0},
        {"back to back",
         {0x80, 0x56, 0x01, 0x29, 0x80, 0x56, 0x01, 0x29},
         {RequestKind::DataStream, RequestKind::DataStream},
         0,
         0},
    };
    for (const Case& c : cases) {
        // A fresh parser for each row, otherwise the unfinished request left by "lone start" would
        // run into the next one.
        RequestParser parser;
        const Outcome out = feedAll(parser, c.bytes);
        EXPECT_EQ(out.completed, c.completed) << c.what;
        EXPECT_EQ(out.badChecksums, c.badChecksums) << c.what;
        EXPECT_EQ(out.dropped, c.dropped) << c.what;
    }
}

TEST(RequestParser, MemoryReadCarriesItsAddress) {
    // The addresses include the lowest and the highest, one made of two start bytes, and 0x2600,
    // whose request sums to 0x100 before the checksum and so ends in 0x00.
    for (std::uint16_t address : {0x0000, 0x0040, 0x2600, 0x8080, 0xFFC0, 0xFFFF}) {
        RequestParser parser;
        const auto request = memoryReadRequest(address);
        const Outcome out = feedAll(parser, {request.begin(), request.end()});
        ASSERT_EQ(out.addresses.size(), 1u) << address;
        EXPECT_EQ(out.addresses[0], address);
    }
}

TEST(RequestParser, SplitAcrossReadsGivesTheSameResult) {
    // The parser keeps its state between calls, so any split of the stream
    // into reads (here: byte by byte with a fresh step each) is the same.
    const std::vector<std::uint8_t> stream{0x13, 0x80, 0x58, 0x02, 0x00, 0x40,
                                           0xE6, 0x80, 0x56, 0x01, 0x29};
    // Both ends are included, so an empty first read and an empty second read are tried as well:
    // 12 splits for 11 bytes.
    for (std::size_t split = 0; split <= stream.size(); ++split) {
        RequestParser parser;
        Outcome first =
            feedAll(parser, {stream.begin(), stream.begin() + static_cast<long>(split)});
        const Outcome second =
            feedAll(parser, {stream.begin() + static_cast<long>(split), stream.end()});
        // A request cut by the split is reported by the second call, so the lists are joined
        // before they are compared.
        first.completed.insert(first.completed.end(), second.completed.begin(),
                               second.completed.end());
        EXPECT_EQ(first.completed, (std::vector{RequestKind::MemoryRead, RequestKind::DataStream}))
            << "split at " << split;
        EXPECT_EQ(first.dropped + second.dropped, 1) << "split at " << split;
    }
}

TEST(RequestParser, MarksRequestBytesAndTheOpeningByte) {
    RequestParser parser;
    const ParseStep garbage = feedByte(parser, 0x11);
    EXPECT_FALSE(garbage.partOfRequest);
    // The mark is provisional: 0x80 counts as part of a request as soon as it arrives, before the
    // bytes after it have confirmed one.
    const ParseStep start = feedByte(parser, 0x80);
    EXPECT_TRUE(start.partOfRequest);
    EXPECT_TRUE(start.startedRequest);
    const ParseStep middle = feedByte(parser, 0x56);
    EXPECT_TRUE(middle.partOfRequest);
    EXPECT_FALSE(middle.startedRequest);
}

TEST(Checksum, MakesTheBytesSumToZero) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::uint8_t expected;
    };
    // The checksum is 256 minus the sum, mod 256. For block 1023 the sum is 0x299, of which 0x99
    // remains, and 0x100 - 0x99 = 0x67. A remainder of 0, as with no bytes at all, gives 0x00 and
    // not 256.
    const Case cases[] = {
        {{0x80, 0x56, 0x01}, 0x29},              // the data-stream request
        {{0x80, 0x58, 0x02, 0x00, 0x00}, 0x26},  // memory read, block 0
        {{0x80, 0x58, 0x02, 0x00, 0x40}, 0xE6},  // block 1
        {{0x80, 0x58, 0x02, 0xFF, 0xC0}, 0x67},  // block 1023
        {{0x80, 0x58, 0x02, 0x26, 0x00}, 0x00},  // sums to 256 already
        {{0x80, 0x58, 0x02, 0x25, 0x00}, 0x01},
        {{}, 0x00},
        {{0xFF}, 0x01},
    };
    for (const Case& c : cases) EXPECT_EQ(zeroSumChecksum(c.bytes), c.expected);
}

TEST(Replies, DataStreamReplyIsByteExact) {
    DataBytes data{};
    // Wraps past 255 but never repeats within the data, because 5 is odd and there are fewer than
    // 256 bytes. A payload shifted by one would not match.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 5 + 1);
    const std::vector<std::uint8_t> reply = dataStreamReply(data);
    // 3 header bytes, 63 data bytes and the checksum.
    ASSERT_EQ(reply.size(), 67u);
    EXPECT_EQ(reply[0], 0x80);
    EXPECT_EQ(reply[1], 0x95);
    EXPECT_EQ(reply[2], 0x01);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), reply.begin() + 3));
    EXPECT_EQ(sum(reply) % 256, 0u);
}

TEST(Replies, DataStreamChecksumEdges) {
    // Header sums to 0x116 (0x16 mod 256); data chosen to reach the edges.
    struct Case {
        std::uint8_t firstByte;  // the rest are 0
        std::uint8_t checksum;
    };
    const Case cases[] = {
        {0xEA, 0x00},  // 0x16 + 0xEA = 0x100: checksum 0
        {0xE9, 0x01},  // S mod 256 = 255
        {0xEB, 0xFF},  // S mod 256 = 1
    };
    for (const Case& c : cases) {
        DataBytes data{};
        data[0] = c.firstByte;
        // The braces make an int of the byte, so a failure prints a number and not a character.
        EXPECT_EQ(dataStreamReply(data).back(), c.checksum) << int{c.firstByte};
    }
}

TEST(Replies, MemoryReadReplyWrapsAndMayCarryAChecksum) {
    MemoryImage image{};
    // Mixes both halves of the address, so a read from the wrong 256-byte page shows: 0xFFC0 holds
    // 0x3F while 0x00C0 holds 0xC0.
    for (std::size_t a = 0; a < image.size(); ++a)
        image[a] = static_cast<std::uint8_t>(a ^ (a >> 8));
    struct Case {
        std::uint16_t address;
        bool trailing;
    };
    // The last three rows reach the top of memory. 0xFFC0 ends exactly on 0xFFFF, 0xFFF0 takes 16
    // bytes and goes on at 0x0000, and 0xFFFF takes a single byte before it wraps.
    const Case cases[] = {
        {0x0000, false}, {0x1A40, false}, {0xFFC0, true}, {0xFFF0, false}, {0xFFFF, true}};
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> reply = memoryReadReply(image, c.address, c.trailing);
        // 3 header bytes and 64 of memory, plus one when the checksum is asked for. Without it the
        // reply is as long as a data stream reply, so length alone does not tell the two apart.
        ASSERT_EQ(reply.size(), c.trailing ? 68u : 67u);
        EXPECT_EQ(reply[0], 0x80);
        EXPECT_EQ(reply[1], 0x95);
        EXPECT_EQ(reply[2], 0x02);
        for (std::size_t i = 0; i < 64; ++i) {
            EXPECT_EQ(reply[3 + i], image[(c.address + i) & 0xFFFF]) << c.address << "+" << i;
        }
        if (c.trailing) {
            EXPECT_EQ(sum(reply) % 256, 0u) << c.address;
        }
    }
}

}  // namespace
}  // namespace ecm::sim

namespace ecm::sim {
namespace {

// Another ECM's header: the reply still sums to 0 mod 256 where it has a checksum.
TEST(Replies, AnotherHeaderKeepsTheChecksumRight) {
    DataBytes data{};
    data[0] = 0x42;
    std::vector<std::uint8_t> reply = dataStreamReply(data);
    // With true the last byte is worked out again for the new header. Only 0x42 is left in the
    // sum, so it becomes 0xBE.
    replaceReplyHeader(reply, {0x00, 0x00, 0x00}, true);
    EXPECT_EQ(reply[0], 0x00);
    EXPECT_EQ(reply[3], 0x42);
    EXPECT_EQ(zeroSumChecksum(std::span(reply).first(reply.size() - 1)), reply.back());
    std::vector<std::uint8_t> block(67, 0x11);
    // With false the last byte is payload and has to survive, as the closing 0x11 shows.
    replaceReplyHeader(block, {0x80, 0x94, 0x02}, false);
    EXPECT_EQ(block[1], 0x94);
    EXPECT_EQ(block.back(), 0x11);
}

}  // namespace
}  // namespace ecm::sim
