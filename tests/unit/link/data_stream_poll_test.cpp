// The poll on what it borrows alone: a port, a pacer, a before-check callback
// and a trace screen that is null while monitoring.
#include "link/data_stream_poll.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "fakes/fake_platform.h"

namespace ecm {
namespace {

struct Wire {
    fake::FakePort port;
    fake::FakePacer pacer;
    fake::ScriptedEcm ecm{port};
    long checksBefore = 0;
    LinkIo io{port, pacer, [this] { ++checksBefore; }, 200, 0, {}};
    LinkBuffers buffers;
};

std::vector<std::uint8_t> counting() {
    std::vector<std::uint8_t> data(63);
    std::iota(data.begin(), data.end(), std::uint8_t{1});
    return data;
}

TEST(LinkPoll, WithoutATraceItWritesNothingAndFillsTheBuffers) {
    Wire wire;
    wire.ecm.queuePacket(counting());
    EXPECT_EQ(pollDataStream(wire.io, wire.buffers, nullptr), LinkError::Good);
    EXPECT_EQ(wire.buffers.responseHeader[5], 0x80);
    EXPECT_EQ(wire.buffers.dataPacket[63], 63);
    EXPECT_EQ(wire.buffers.expectedChecksum, wire.buffers.dataPacket[64]);
    // The callback runs before every check of the receive buffer.
    EXPECT_EQ(wire.checksBefore, wire.port.checks);
    EXPECT_GE(wire.checksBefore, 71);

    ConsoleText trace;
    wire.ecm.queuePacket(counting());
    EXPECT_EQ(pollDataStream(wire.io, wire.buffers, &trace), LinkError::Good);
    EXPECT_EQ(trace.rowText(1).substr(0, 37), "Send status (successful is four 1's):");
    EXPECT_EQ(trace.rowText(25), std::string(80, ' '));  // the checksum line is the program's
}

// With no pause between request bytes the request goes out in one hand-over;
// with one, a byte at a time. The link test shows each byte's status.
TEST(LinkPoll, TheRequestGoesOutWholeUnlessItsBytesArePaused) {
    struct Case {
        float delayLoopCount;
        int writeResult;
        std::vector<std::size_t> handOvers;
        std::string statuses;
    };
    const Case cases[] = {
        {0, 1, {4}, " 1  1  1  1 "},
        {3, 1, {}, " 1  1  1  1 "},
        {0, 0, {4}, " 0  0  0  0 "},
        {3, 0, {}, " 0  0  0  0 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delayLoopCount);
        Wire wire;
        wire.io.delayLoopCount = c.delayLoopCount;
        wire.port.writeResult = c.writeResult;
        wire.ecm.queuePacket(counting());
        ConsoleText trace;
        // Only the request counts here, not how the poll ended.
        static_cast<void>(pollDataStream(wire.io, wire.buffers, &trace));
        EXPECT_EQ(wire.port.handOvers, c.handOvers);
        if (c.writeResult == 1) {
            EXPECT_EQ(wire.port.written, (std::vector<std::uint8_t>{0x80, 0x56, 0x01, 0x29}));
        }
        EXPECT_EQ(trace.rowText(2).substr(0, c.statuses.size()), c.statuses);
    }
}

TEST(LinkPoll, TheCallbackCanEndTheWait) {
    Wire wire;  // an ECM that never answers
    wire.ecm.queueReply(std::vector<std::uint8_t>{});
    struct Stop {};
    wire.io.beforeCheck = [&wire] {
        if (wire.port.checks >= 10) throw Stop{};
    };
    EXPECT_THROW(pollDataStream(wire.io, wire.buffers, nullptr), Stop);
    EXPECT_EQ(wire.port.checks, 10);
}

TEST(LinkPoll, AStrayByteIsTakenOnlyWhenOneWaits) {
    fake::FakePort port;
    std::uint8_t byte = 0;
    EXPECT_FALSE(takeStrayByte(port, byte));
    port.receive(0x42);
    EXPECT_TRUE(takeStrayByte(port, byte));
    EXPECT_EQ(byte, 0x42);
    EXPECT_FALSE(takeStrayByte(port, byte));
}

}  // namespace
}  // namespace ecm
