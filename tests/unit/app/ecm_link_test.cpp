#include "app/ecm_link.h"

#include <gtest/gtest.h>

#include <numeric>

#include "app/program_end.h"
#include "link/data_stream_poll.h"
#include "unit/app/fake_run.h"

namespace ecm {
namespace {

using fake::Arrival;
using fake::FakeRun;
using fake::ScriptedEcm;

std::vector<std::uint8_t> countingPacket() {
    std::vector<std::uint8_t> data(63);
    std::iota(data.begin(), data.end(), std::uint8_t{1});
    return data;
}

struct PollFixture : ::testing::Test {
    FakeRun run;
    Context& ctx = run.ctx;
    fake::FakePort& port = run.fakes.port;
    ScriptedEcm ecm{port};

    LinkError pollFromRow7() {
        ctx.screen.moveCursor(7, 1);
        return pollEcm(ctx);
    }
    std::string row(int r) const { return ctx.screen.rowText(r); }
    std::string rowStart(int r, std::size_t n) const { return row(r).substr(0, n); }
};

TEST_F(PollFixture, GoodPacketShowsTheWholeExchangeAndSoundsTwoTones) {
    ecm.queuePacket(countingPacket());
    EXPECT_EQ(pollFromRow7(), LinkError::Good);

    EXPECT_EQ(port.written, (std::vector<std::uint8_t>{0x80, 0x56, 0x01, 0x29}));
    EXPECT_EQ(rowStart(7, 37), "Send status (successful is four 1's):");
    EXPECT_EQ(rowStart(8, 13), " 1  1  1  1  ");
    EXPECT_EQ(rowStart(10, 19), "Echo and response: ");
    EXPECT_EQ(rowStart(11, 30), "80,56,1,29,80,95,1,           ");
    const std::string heading =
        "63-byte data pack (should stop receiving at byte 64 (C/S) when successful):  ";
    EXPECT_EQ(rowStart(13, heading.size()), heading);
    EXPECT_EQ(rowStart(14, 24), " 1:1  2:2  3:3  4:4  5:5");
    // 64 entries of 5 to 7 characters wrap over rows 14 to 19 and end with a line end.
    EXPECT_NE(row(19).find("63:3F"), std::string::npos);
    EXPECT_EQ(ctx.screen.cursorRow(), 25);  // moved there by the checksum line

    const int sum = 0x80 + 0x95 + 0x01 + 63 * 64 / 2;
    const int expected = (256 - sum % 256) % 256;
    EXPECT_EQ(ctx.link.expectedChecksum, expected);
    EXPECT_EQ(expected, 0x0A);
    EXPECT_EQ(row(25).substr(56), "Cksum:A - Byte64:A      ");
    ASSERT_EQ(run.fakes.speaker.plays.size(), 1u);
    EXPECT_EQ(run.fakes.speaker.plays[0][0].hertz, 1200);
    EXPECT_EQ(run.fakes.speaker.plays[0][1].hertz, 1400);
    EXPECT_EQ(run.fakes.speaker.plays[0][1].ticks, 5);
}

TEST_F(PollFixture, FailuresStopWhereTheBytesStop) {
    // Nothing connected: not even an echo; the heading and no bytes.
    {
        FakeRun quiet;
        quiet.ctx.screen.moveCursor(7, 1);
        EXPECT_EQ(pollEcm(quiet.ctx), LinkError::HeaderMissing);
        EXPECT_EQ(quiet.ctx.screen.rowText(10).substr(0, 18), "Echo and response:");
        EXPECT_EQ(quiet.ctx.screen.rowText(11), std::string(80, ' '));
        EXPECT_EQ(quiet.ctx.screen.rowText(25), std::string(80, ' '));  // no checksum line
    }
    // A silent ECM behind an echoing adapter: the four echo bytes and their commas.
    EXPECT_EQ(pollFromRow7(), LinkError::HeaderMissing);
    EXPECT_EQ(rowStart(11, 12), "80,56,1,29, ");
    EXPECT_EQ(row(13), std::string(80, ' '));
    EXPECT_TRUE(run.fakes.speaker.plays.empty());
}

TEST_F(PollFixture, ReplyThatStopsKeepsOlderBytesBehindTheNewOnes) {
    ctx.link.dataPacket.fill(0xEE);
    auto reply = fake::dataStreamReply(countingPacket());
    reply.resize(3 + 10);  // header and ten data bytes
    ecm.queueReply(reply);
    EXPECT_EQ(pollFromRow7(), LinkError::ReplyStopped);
    EXPECT_EQ(ctx.link.dataPacket[10], 10);
    EXPECT_EQ(ctx.link.dataPacket[11], 0xEE);
    EXPECT_EQ(row(25), std::string(80, ' '));
}

TEST_F(PollFixture, WrongChecksumWritesTheChecksumLineWithoutTones) {
    auto reply = fake::dataStreamReply(countingPacket());
    reply.back() ^= 0x01;
    ecm.queueReply(reply);
    EXPECT_EQ(pollFromRow7(), LinkError::BadFrame);
    EXPECT_EQ(row(25).substr(56, 18), "Cksum:A - Byte64:B");
    EXPECT_TRUE(run.fakes.speaker.plays.empty());
}

TEST_F(PollFixture, EachByteGetsTwoHundredChecksCountedAfreshAfterTheOneBefore) {
    struct Case {
        int emptyChecksBeforeEveryByte;
        LinkError expected;
    };
    // Found on the 200th check: accepted, for every one of the 67 reply bytes.
    // Not found in 200 checks: the poll ends without a 201st.
    for (const Case& c : {Case{199, LinkError::Good}, Case{200, LinkError::HeaderMissing}}) {
        FakeRun slow;
        fake::FakePort& p = slow.fakes.port;
        p.onWrite = [&](fake::FakePort& wire, std::uint8_t b) {
            wire.receive(b);
            if (wire.written.size() == 4) {
                for (auto r : fake::dataStreamReply(countingPacket()))
                    wire.receive(r, c.emptyChecksBeforeEveryByte);
            }
        };
        EXPECT_EQ(pollEcm(slow.ctx), c.expected) << c.emptyChecksBeforeEveryByte;
        if (c.expected == LinkError::HeaderMissing) {
            EXPECT_EQ(p.checks, 4 + 200);  // four echo bytes found at once, then 200 empty checks
            EXPECT_EQ(slow.fakes.pacer.waits, 200);
        }
    }
}

// Bytes that arrive whole after the request, whatever they are.
std::vector<std::uint8_t> echoThen(const std::vector<std::uint8_t>& reply) {
    // Built byte by byte: GCC 12 sees a false array bound in insert() here.
    std::vector<std::uint8_t> frame;
    for (std::uint8_t b : kDataStreamRequest) frame.push_back(b);
    for (std::uint8_t b : reply) frame.push_back(b);
    return frame;
}

TEST_F(PollFixture, AFrameIsTakenOnlyAfterTheRequestsEchoAndWithThisEcmsHeader) {
    // Every frame below arrives whole. The echo is searched for in what comes
    // back, and so is the reply header once this ECM's is known; until then
    // the three bytes after the echo are the header. Bytes passed over are the
    // frame before's, and say how it ended; bytes that never lead to the echo
    // and the header are this reply, broken.
    const std::vector<std::uint8_t> good = echoThen(fake::dataStreamReply(countingPacket()));
    std::vector<std::uint8_t> strayFirst{0x42};
    for (std::uint8_t b : good) strayFirst.push_back(b);
    std::vector<std::uint8_t> badEcho = good;
    badEcho[1] = 0x57;
    std::vector<std::uint8_t> memoryHeader = good;
    memoryHeader[6] = 0x02;  // 80 95 02, and data byte 1 one lower, so the sum holds
    memoryHeader[7] -= 1;
    std::vector<std::uint8_t> flippedHeader = good;
    flippedHeader[5] ^= 0x20;  // 80 B5 01
    std::vector<std::uint8_t> byteAfterEcho = good;
    byteAfterEcho.insert(byteAfterEcho.begin() + 4, 0xB1);

    struct Case {
        const char* what;
        bool headerKnown;  // 80 95 01, from the replies before
        std::vector<std::uint8_t> frame;
        LinkError expected;
        bool dataRead;
        const char* row11;  // the bytes ahead of the data as they arrived
        LineAfterFrame lineAfterFrame;
    };
    const Case cases[] = {
        {"a byte ahead of the echo", true, strayFirst, LinkError::Good, true,
         "42,80,56,1,29,80,95,1,", LineAfterFrame::BytesFollowed},
        {"a byte ahead of the echo, header not known yet", false, strayFirst, LinkError::Good, true,
         "42,80,56,1,29,80,95,1,", LineAfterFrame::BytesFollowed},
        {"echo byte changed on the line", true, badEcho, LinkError::BadFrame, false,
         "80,57,1,29,80,95,1,1,2,", LineAfterFrame::BytesFollowed},
        // Another header checks out as long as it is the ECM's own.
        {"a header of its own", false, memoryHeader, LinkError::Good, true, "80,56,1,29,80,95,2,",
         LineAfterFrame::Clean},
        // Once the header is known, a broken one costs its own reply only.
        {"a header other than the known one", true, memoryHeader, LinkError::BadFrame, false,
         "80,56,1,29,80,95,2,0,2,3,4,5,6,", LineAfterFrame::Clean},
        {"a header bit flipped", true, flippedHeader, LinkError::BadFrame, false,
         "80,56,1,29,80,B5,1,1,2,3,4,5,6,", LineAfterFrame::Clean},
        {"a byte between the echo and the header", true, byteAfterEcho, LinkError::Good, true,
         "80,56,1,29,B1,80,95,1,", LineAfterFrame::BytesFollowed},
        // Until the header is known such a byte is read as the header: the
        // reply does not check out, and the frame before is void too.
        {"a byte after the echo, header not known yet", false, byteAfterEcho, LinkError::BadFrame,
         true, "80,56,1,29,B1,80,95,", LineAfterFrame::BytesFollowed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeRun one;
        one.fakes.port.onWrite = [&](fake::FakePort& wire, std::uint8_t) {
            if (wire.written.size() == 4) wire.receive(c.frame);
        };
        if (c.headerKnown) {
            one.ctx.link.dataStreamHeader.known = true;
            one.ctx.link.dataStreamHeader.bytes = {0x80, 0x95, 0x01};
        }
        one.ctx.screen.moveCursor(7, 1);
        EXPECT_EQ(pollEcm(one.ctx), c.expected);
        EXPECT_EQ(one.ctx.link.echo.lineAfterFrame, c.lineAfterFrame);
        const std::string row11 = c.row11;
        EXPECT_EQ(one.ctx.screen.rowText(11).substr(0, row11.size()), row11);
        std::string data;
        for (int r = 14; r <= 19; ++r) data += one.ctx.screen.rowText(r);
        // Every byte shown, and the checksum line, once the data were read.
        EXPECT_EQ(data.find(" 64:") != std::string::npos, c.dataRead);
        EXPECT_EQ(one.ctx.screen.rowText(25).substr(56, 6) == "Cksum:", c.dataRead);
        EXPECT_EQ(one.fakes.speaker.plays.empty(), c.expected != LinkError::Good);
    }
}

// The header is learned from two good replies in a row that show the same
// one with nothing passed over, and forgotten after eight replies in a row
// without it, to be learned again.
TEST_F(PollFixture, TheReplyHeaderIsLearnedFromGoodRepliesAndLearnedAgain) {
    auto replyWith = [](std::uint8_t a, std::uint8_t b, std::uint8_t c) {
        std::vector<std::uint8_t> reply = fake::dataStreamReply(countingPacket());
        const int change = (a - reply[0]) + (b - reply[1]) + (c - reply[2]);
        reply[0] = a;
        reply[1] = b;
        reply[2] = c;
        reply.back() = static_cast<std::uint8_t>(reply.back() - change);
        return echoThen(reply);
    };
    std::vector<std::uint8_t> frame = replyWith(0x80, 0x94, 0x01);
    port.onWrite = [&](fake::FakePort& wire, std::uint8_t) {
        if (wire.written.size() % 4 == 0) wire.receive(frame);
    };
    const ReplyHeader& header = ctx.link.dataStreamHeader;
    EXPECT_EQ(pollEcm(ctx), LinkError::Good);
    EXPECT_FALSE(header.known);
    EXPECT_EQ(pollEcm(ctx), LinkError::Good);
    ASSERT_TRUE(header.known);
    EXPECT_EQ(header.bytes, (std::array<std::uint8_t, 3>{0x80, 0x94, 0x01}));
    EXPECT_EQ(ctx.link.responseHeader[6], 0x94);

    // Another ECM on the link: its replies fail until the known header is
    // forgotten, then it is learned anew.
    frame = replyWith(0x00, 0x00, 0x00);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(pollEcm(ctx), LinkError::BadFrame) << i;
        awaitQuietLineAfterFailure(ctx);  // the rest of the reply, as the main loop drops it
    }
    EXPECT_FALSE(header.known);
    EXPECT_EQ(pollEcm(ctx), LinkError::Good);
    EXPECT_EQ(pollEcm(ctx), LinkError::Good);
    EXPECT_TRUE(header.known);
    EXPECT_EQ(header.bytes, (std::array<std::uint8_t, 3>{0x00, 0x00, 0x00}));
}

TEST_F(PollFixture, KeysThatCutPausesShortDoNotUseUpAByteWait) {
    // A pasted burst: every check reads a key that does nothing, and its pause
    // ends at once because more keys wait. Such checks are no silence on the
    // line: the reply that comes 1000 of them later is taken, and a command key
    // in the burst is still remembered.
    long keysLeft = 1500;
    run.fakes.keyboard.cue = [&](Key& key) {
        if (keysLeft == 0) return false;
        key = Key{Key::Kind::Char, --keysLeft == 700 ? 'L' : 'x'};
        return true;
    };
    run.fakes.pacer.onWait = [&] { return keysLeft > 0 ? PauseEnd::CutShort : PauseEnd::Elapsed; };
    port.onWrite = [&](fake::FakePort& wire, std::uint8_t b) {
        wire.receive(b);
        if (wire.written.size() != 4) return;
        const auto reply = fake::dataStreamReply(countingPacket());
        for (std::size_t i = 0; i < reply.size(); ++i) wire.receive(reply[i], i == 0 ? 1000 : 0);
    };
    EXPECT_EQ(pollEcm(ctx), LinkError::Good);
    EXPECT_EQ(ctx.state.commandKey, "L");

    // A keyboard that cuts every pause short for ever still cannot hold a wait.
    FakeRun stuck;
    stuck.fakes.pacer.onWait = [] { return PauseEnd::CutShort; };
    EXPECT_EQ(pollEcm(stuck.ctx), LinkError::HeaderMissing);
    EXPECT_EQ(stuck.fakes.port.checks, 200 * 64);
}

TEST(ExpectedChecksum, MakesHeaderDataAndChecksumSumToZero) {
    struct Case {
        int sumModulo256;
        int expected;
    };
    for (const Case& c : {Case{0, 0}, Case{255, 1}, Case{1, 0xFF}}) {
        std::array<std::uint8_t, 10> header{};
        std::array<std::uint8_t, 65> packet{};
        header[5] = 0x80;
        header[6] = 0x95;
        header[7] = 0x01;
        // 0x80 + 0x95 + 0x01 = 278 = 22 mod 256; make up the rest with data byte 1.
        packet[1] = static_cast<std::uint8_t>((c.sumModulo256 - 22 + 256) % 256);
        EXPECT_EQ(expectedChecksum(header, packet), c.expected) << c.sumModulo256;
    }
}

TEST_F(PollFixture, CheckSumOfZeroShowsAsZero) {
    // Data chosen so the 66 summed bytes give 0 mod 256: byte 64 must be 0.
    std::vector<std::uint8_t> data(63, 0);
    data[0] = 256 - 22;
    ecm.queuePacket(data);
    EXPECT_EQ(pollFromRow7(), LinkError::Good);
    EXPECT_EQ(row(25).substr(56, 17), "Cksum:0 - Byte64:");
}

TEST_F(PollFixture, QuitDuringAByteWaitEndsTheProgramAtOnce) {
    run.fakes.keyboard.press('q', 10);
    // A silent ECM: waiting for header byte 5 when q comes.
    const auto end = fake::endedAsTheProgramEnds(ctx, [&] { pollFromRow7(); });
    ASSERT_TRUE(end) << "the poll returned";
    EXPECT_EQ(end->exitStatus, 0);
    EXPECT_EQ(port.closeCalls, 1);
    EXPECT_LT(port.checks, 15);
    EXPECT_EQ(row(1).substr(0, 25), "Program Exit Selected... ");
    EXPECT_EQ(ctx.screen.cell(1, 1).colour, 7);
    for (int r = 2; r <= 25; ++r) EXPECT_EQ(row(r), std::string(80, ' ')) << r;
}

TEST_F(PollFixture, RunningPhaseWritesOnlyTheChecksumLine) {
    ctx.state.phase = Phase::Running;
    ecm.queuePacket(countingPacket());
    EXPECT_EQ(pollFromRow7(), LinkError::Good);
    for (int r = 1; r <= 24; ++r) EXPECT_EQ(row(r), std::string(80, ' ')) << r;
    EXPECT_EQ(row(25).substr(56, 18), "Cksum:A - Byte64:A");
    EXPECT_TRUE(run.fakes.speaker.plays.empty());
}

TEST_F(PollFixture, AStrayByteAheadOfTheEchoNoLongerShiftsTheReply) {
    ecm.queuePacket(countingPacket());
    port.receive(0x42);
    EXPECT_EQ(pollFromRow7(), LinkError::Good);
    EXPECT_EQ(ctx.link.responseHeader[1], 0x80);
    EXPECT_EQ(ctx.link.echo.passedOver, std::vector<std::uint8_t>{0x42});
    EXPECT_TRUE(port.inbound.empty());
}

TEST_F(PollFixture, StrayByteIsShownOnlyOnTheLinkTestScreen) {
    drainStrayByte(ctx);  // nothing waiting: nothing written
    EXPECT_EQ(row(21), std::string(80, ' '));
    port.receive(0xA5);
    drainStrayByte(ctx);
    EXPECT_EQ(row(21).substr(0, 64),
              " Last raw byte from COM 1 (not after 63-byte initialization): A5");
    ctx.state.phase = Phase::Running;
    port.receive(0x01);
    port.receive(0x02);
    drainStrayByte(ctx);
    EXPECT_EQ(port.inbound.size(), 1u);  // one byte a call
    EXPECT_EQ(row(21).substr(62, 2), "A5");
}

}  // namespace
}  // namespace ecm
