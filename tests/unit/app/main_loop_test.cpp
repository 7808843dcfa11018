#include "app/main_loop.h"

#include <gtest/gtest.h>

#include <numeric>

#include "app/close_all.h"
#include "app/pending_pass.h"
#include "app/program_end.h"
#include "app/startup.h"
#include "channels/derived_values.h"
#include "log_text.h"
#include "unit/app/fake_run.h"

namespace ecm {
namespace {

using fake::field;

std::vector<std::uint8_t> packetWith(int channel, std::uint8_t value) {
    std::vector<std::uint8_t> data(63, 0);
    data[channel - 1] = value;
    return data;
}

std::vector<std::string> logLines(fake::FakeRun& run) {
    return fake::crlfLines(run.fakes.files.files["ECMLOG.CSV"]);
}

// The program as it stands after start-up and key 2: log open with its heading
// written, Running, the clock moving 1 ms per reading.
void startRunning(fake::FakeRun& run) {
    Context& ctx = run.ctx;
    ctx.flags[1].sourceChannel = 7;
    ASSERT_TRUE(createLogFile(ctx, ""));
    writeLogHeading(ctx);
    ctx.state.phase = Phase::Running;
    ctx.state.logStateColour = 14;
    run.fakes.clock.step = 0.001;
    ctx.state.startTime = static_cast<float>(run.fakes.clock.time);
    ctx.state.rateWindowStart = ctx.state.startTime;
}

struct MainLoop : ::testing::Test {
    fake::FakeRun run;
    Context& ctx = run.ctx;
    fake::ScriptedEcm ecm{run.fakes.port};

    MainLoop() { startRunning(run); }
    // The passes, then what the last one left, as the next request's wait
    // would (MainLoop.TheLastPassIsFinishedAfterTheNextRequest).
    void passes(int n) {
        for (int i = 0; i < n; ++i) mainLoopPass(ctx);
        settlePendingPass(ctx);
    }
};

TEST_F(MainLoop, FlagBitsLagOnePacketBehindTheRawBytes) {
    ecm.queuePacket(packetWith(7, 0));
    ecm.queuePacket(packetWith(7, 255));
    run.fakes.keyboard.press('L');
    passes(3);
    const auto lines = logLines(run);
    ASSERT_EQ(lines.size(), 5u);  // preamble, heading, three rows
    // Row for P2: 255 in channel 7's column, the flag byte on channel 7 still all zeros.
    EXPECT_EQ(field(lines[3], 7), " 255 ");
    EXPECT_EQ(field(lines[3], 64), " 0 ");
    EXPECT_EQ(field(lines[3], 71), " 0 ");
    // The next row carries the ones.
    EXPECT_EQ(field(lines[4], 64), " 1 ");
    EXPECT_EQ(field(lines[4], 71), " 1 ");
    EXPECT_EQ(ctx.state.pollCount, 3);
}

TEST_F(MainLoop, TwoLogKeysDuringOnePollToggleOnce) {
    ecm.queuePacket(packetWith(1, 1));
    run.fakes.keyboard.press('L', 3);
    run.fakes.keyboard.press('L', 4);
    passes(1);  // both read while this pass polls
    EXPECT_EQ(ctx.state.loggingOn, 0);
    passes(1);
    EXPECT_EQ(ctx.state.loggingOn, 1);
    EXPECT_EQ(ctx.state.logStateText, "ON ");
    EXPECT_EQ(ctx.state.logStateColour, 26);
    EXPECT_EQ(logLines(run).size(), 3u);  // this pass's packet is logged at once
    run.fakes.keyboard.press('l');
    passes(1);
    EXPECT_EQ(ctx.state.logStateText, "OFF");
    EXPECT_EQ(ctx.state.logStateColour, 14);
    const auto lines = logLines(run);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[3], "");  // switched off: an empty line, and this pass's packet is not logged
}

TEST_F(MainLoop, APageSwitchLeavesTheScreenBlankUntilTheNextPoll) {
    ecm.queuePacket(packetWith(1, 1));
    passes(1);
    EXPECT_NE(ctx.screen.rowText(1), std::string(80, ' '));
    run.fakes.clock.step = 0;  // the clock stands still: no poll is due after the switch
    run.fakes.keyboard.press('4');
    passes(2);
    for (int r = 1; r <= 25; ++r) EXPECT_EQ(ctx.screen.rowText(r), std::string(80, ' ')) << r;
    EXPECT_EQ(ctx.state.page, 4);
    EXPECT_EQ(ctx.state.pollCount, 1);
    run.fakes.clock.time += 0.01;
    passes(1);
    EXPECT_EQ(ctx.state.pollCount, 2);
    EXPECT_EQ(ctx.screen.rowText(1).substr(48, 1), "4");
}

TEST_F(MainLoop, KeysThatNeverChangeThePage) {
    ecm.queuePacket(packetWith(1, 1));
    for (char key : {'9', '0', '1'}) {  // 1 is the page shown
        run.fakes.keyboard.press(key);
        passes(1);
        EXPECT_EQ(ctx.state.page, 1) << key;
    }
    EXPECT_EQ(ctx.state.commandKey, "1");  // stays without effect until replaced
    run.fakes.keyboard.press('D');
    passes(1);
    run.fakes.keyboard.press('5');
    passes(2);
    EXPECT_EQ(ctx.state.page, 5);
    EXPECT_EQ(run.fakes.files.files.count("dump.txt"), 0u);  // the D was replaced by the 5
}

TEST_F(MainLoop, FailedPollsAreCountedAndLeaveTheChannels) {
    ecm.queuePacket(packetWith(12, 99));
    auto bad = fake::dataStreamReply(packetWith(12, 50));
    bad.back() ^= 0xFF;
    ecm.queueReply(bad);
    passes(1);
    EXPECT_EQ(ctx.channels[12].value, 99);
    const double derivedAfterGood = ctx.channels[68].value;
    passes(2);
    EXPECT_EQ(ctx.channels[12].value, 99);
    EXPECT_EQ(ctx.channels[68].value, derivedAfterGood);
    EXPECT_EQ(ctx.state.errorCount, 2);
    EXPECT_EQ(ctx.state.pollCount, 3);
    EXPECT_EQ(ctx.state.lastError, LinkError::BadFrame);
}

// A byte between a frame and the next request's echo may be one an extra byte
// inside that frame pushed out, so that frame is void; the poll it lands ahead
// of passes over it.
TEST_F(MainLoop, AByteBetweenFramesVoidsTheFrameBeforeItOnly) {
    // The reply comes at the line's pace: each byte during the pause after
    // the check before it, so the byte is still on its way when the next
    // pass looks for stray bytes.
    run.fakes.pacer.arrivals = &run.fakes.port;
    std::vector<fake::Arrival> paced;
    for (std::uint8_t b : fake::dataStreamReply(packetWith(3, 77))) paced.push_back({b, 1});
    ecm.queueReply(paced);
    auto wire = run.fakes.port.onWrite;
    run.fakes.port.onWrite = [wire](fake::FakePort& port, std::uint8_t b) {
        if (port.written.size() == 5) port.receive(0x42);  // ahead of the second echo
        wire(port, b);
    };
    run.fakes.keyboard.press('L');
    passes(20);
    EXPECT_EQ(ctx.state.errorCount, 1);
    EXPECT_EQ(ctx.state.lastError, LinkError::BytesAfterFrame);
    const auto lines = logLines(run);
    ASSERT_EQ(lines.size(), 2u + 19);  // preamble, heading, a row for every other poll
    for (std::size_t i = 2; i < lines.size(); ++i) EXPECT_EQ(field(lines[i], 3), " 77 ") << i;
}

TEST_F(MainLoop, AfterAFailedPollTheNextRequestWaitsForAQuietLine) {
    // Noise that goes on after a poll failed is taken and dropped until the
    // line is silent; a good poll is followed by no such wait.
    auto cut = fake::dataStreamReply(packetWith(1, 1));
    cut.resize(20);
    ecm.queueReply(cut);
    ecm.queuePacket(packetWith(1, 2));
    passes(1);
    EXPECT_EQ(ctx.state.lastError, LinkError::ReplyStopped);
    for (std::uint8_t b : {0x11, 0x22, 0x33}) run.fakes.port.receive(b, 2);
    const long writtenBefore = static_cast<long>(run.fakes.port.written.size());
    const long waitsBefore = run.fakes.pacer.waits;
    passes(1);
    EXPECT_EQ(ctx.channels[1].value, 2);  // the noise went first, the poll was good
    EXPECT_EQ(static_cast<long>(run.fakes.port.written.size()), writtenBefore + 4);
    EXPECT_GE(run.fakes.pacer.waits - waitsBefore, 3);  // the silence that ends the wait
    const long waitsAfterGood = run.fakes.pacer.waits;
    mainLoopPass(ctx);
    EXPECT_EQ(run.fakes.pacer.waits, waitsAfterGood);  // nothing to wait for after a good poll
}

TEST_F(MainLoop, LastErrorStaysThroughGoodPolls) {
    ecm.queueReply(std::vector<fake::Arrival>{});  // the ECM says nothing once
    ecm.queuePacket(packetWith(1, 1));
    passes(4);
    EXPECT_EQ(ctx.state.lastError, LinkError::HeaderMissing);
    EXPECT_EQ(ctx.state.errorCount, 1);
}

TEST_F(MainLoop, PacketRateOverWindowsOfThreeSeconds) {
    // A packet counts once its frame is judged whole, at the next request.
    ecm.queuePacket(packetWith(1, 1));
    passes(1);
    // The first window began with the calibration, 3.5 s before.
    run.fakes.clock.time += 3.5;
    passes(1);
    EXPECT_NEAR(ctx.state.packetRate, 1 / 3.5, 1e-3);
    EXPECT_EQ(ctx.state.goodPacketCount, 1);  // the one of the pass that ended the window
    passes(9);  // nine more packets within the next few milliseconds: no new rate yet
    EXPECT_NEAR(ctx.state.packetRate, 1 / 3.5, 1e-3);
    EXPECT_EQ(ctx.state.goodPacketCount, 10);
    run.fakes.clock.time += 3;
    passes(1);
    EXPECT_NEAR(ctx.state.packetRate, 10 / 3.0, 0.05);
}

TEST_F(MainLoop, QuitFromThePassEndsTheProgram) {
    run.fakes.keyboard.press('Q');
    EXPECT_TRUE(fake::endedAsTheProgramEnds(ctx, [&] { passes(1); }));
    EXPECT_TRUE(run.fakes.files.closed["ECMLOG.CSV"]);
}

// Between a reply's last byte and the next request nothing is sent to the
// terminal: the page a poll drew goes out at the next poll's first check that
// finds no byte in hand (on a line, the echo is still on its way).
TEST_F(MainLoop, ThePageGoesOutAfterTheNextRequest) {
    ecm.queuePacket(packetWith(7, 1));
    std::vector<fake::Arrival> late;
    for (std::uint8_t b : fake::dataStreamReply(packetWith(7, 2))) late.push_back({b, 0});
    late.front().emptyChecksBefore = 1;
    ecm.queueReply(late);
    passes(1);
    const int presentsAfterDrawing = run.fakes.display.presents;
    const std::uint64_t drawn = ctx.screen.version();
    int presentsAtRequest = -1;
    auto ecmSide = run.fakes.port.onWrite;
    run.fakes.port.onWrite = [&](fake::FakePort& wire, std::uint8_t b) {
        if (presentsAtRequest < 0) presentsAtRequest = run.fakes.display.presents;
        ecmSide(wire, b);
    };
    passes(1);
    EXPECT_EQ(presentsAtRequest, presentsAfterDrawing);
    EXPECT_GT(run.fakes.display.presents, presentsAfterDrawing);
    EXPECT_GE(run.fakes.display.lastVersion, drawn);
}

// Between a reply's last byte and the next request the program neither logs
// nor draws: the pass's row and page are done at the next poll's first check,
// once its request is out.
TEST_F(MainLoop, TheLastPassIsFinishedAfterTheNextRequest) {
    ecm.queuePacket(packetWith(3, 33));
    run.fakes.keyboard.press('L');
    mainLoopPass(ctx);
    EXPECT_EQ(logLines(run).size(), 2u);  // preamble and heading
    std::size_t linesAtRequest = 0;
    std::string titleAtRequest;
    auto ecmSide = run.fakes.port.onWrite;
    run.fakes.port.onWrite = [&](fake::FakePort& wire, std::uint8_t b) {
        if (titleAtRequest.empty()) {
            linesAtRequest = logLines(run).size();
            titleAtRequest = ctx.screen.rowText(1);
        }
        ecmSide(wire, b);
    };
    mainLoopPass(ctx);
    EXPECT_EQ(linesAtRequest, 2u);
    EXPECT_EQ(titleAtRequest, std::string(80, ' '));
    const auto lines = logLines(run);
    ASSERT_EQ(lines.size(), 3u);  // the first packet's row; the second's is left
    EXPECT_EQ(field(lines[2], 3), " 33 ");
    EXPECT_NE(ctx.screen.rowText(1), std::string(80, ' '));
}

// Every way a pass's frame can be followed, or the run ended, with a row
// left for the next request: each good frame's row is on disk once, in the
// order of the frames, before any line that comes after it; the run ends
// with everything closed. Three passes poll frames 11, 22 and 33 (channel 3);
// the key comes at a given read of the keyboard in a given pass: read 0 is
// the pass's own look, 1 to 7 the checks of the echo and the reply header, 8
// on those of the data.
TEST(MainLoopLeftRow, IsOnDiskOnceAndInOrderWhicheverWayTheRunGoesOn) {
    enum class Then { Quits, Fails };
    struct Case {
        const char* what;
        Key key;
        int pass;
        long atRead;
        int page;
        Then then;
        std::vector<std::string> lines;  // after the heading: channel 3 of each row, "" a break
    };
    using Kind = Key::Kind;
    const Key none{Kind::NoCharacter, 0};
    const std::vector<std::string> allThree = {" 11 ", " 22 ", " 33 "};
    const Case cases[] = {
        {"nothing pressed: the last row is written at the end", none, 0, 0, 1, Then::Quits,
         allThree},
        {"Q at a pass's own look", {Kind::Char, 'Q'}, 2, 0, 1, Then::Quits, {" 11 "}},
        {"Q while the next request's echo comes",
         {Kind::Char, 'q'},
         2,
         3,
         1,
         Then::Quits,
         {" 11 "}},
        {"Q while the next reply's data come",
         {Kind::Char, 'Q'},
         3,
         20,
         1,
         Then::Quits,
         {" 11 ", " 22 "}},
        {"a stop signal amid a wait", {Kind::Stop, 15}, 3, 9, 1, Then::Quits, {" 11 ", " 22 "}},
        {"logging switched off", {Kind::Char, 'L'}, 2, 20, 1, Then::Quits, {" 11 ", " 22 ", ""}},
        // The pass after a page switch draws the new page and does not poll.
        {"another page", {Kind::Char, '3'}, 2, 20, 1, Then::Quits, {" 11 ", " 22 "}},
        {"a memory sweep", {Kind::Char, 'D'}, 2, 20, 5, Then::Quits, allThree},
        {"the disk full at the second row", none, 0, 0, 1, Then::Fails, {" 11 "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake::FakeRun run;
        fake::ScriptedEcm ecm{run.fakes.port};
        startRunning(run);
        Context& ctx = run.ctx;
        ctx.state.page = c.page;
        ctx.state.loggingOn = 1;
        for (std::uint8_t v : {11, 22, 33}) ecm.queuePacket(packetWith(3, v));
        if (c.then == Then::Fails) run.fakes.files.failAppendsAfter = run.fakes.files.appends + 1;
        const auto threePasses = [&] {
            for (int pass = 1; pass <= 3; ++pass) {
                if (pass == c.pass)
                    run.fakes.keyboard.pressKey(c.key, run.fakes.keyboard.reads + c.atRead);
                mainLoopPass(ctx);
            }
        };
        std::optional<RunEnd> end;
        try {
            end = fake::endedAsTheProgramEnds(ctx, threePasses);
            // Still running: the program quits after the third pass.
            if (!end) end = endRun(ctx, RunEnd{.exitStatus = 0, .quit = true, .error = {}});
        } catch (const FatalError& e) {
            end = endRun(ctx, RunEnd{.exitStatus = 1, .quit = false, .error = e.what()});
        }
        EXPECT_EQ(end->quit, c.then != Then::Fails);
        if (c.key.kind == Kind::Stop) {
            EXPECT_EQ(end->exitStatus, 128 + 15);
        }
        if (c.then == Then::Fails) {
            EXPECT_NE(end->error.find("No space left on device"), std::string::npos);
        } else {
            EXPECT_EQ(ctx.screen.rowText(1), "Program Exit Selected..." + std::string(56, ' '));
        }
        EXPECT_TRUE(run.fakes.files.closed["ECMLOG.CSV"]);
        EXPECT_EQ(run.fakes.port.closeCalls, 1);
        const auto lines = logLines(run);
        ASSERT_EQ(lines.size(), 2 + c.lines.size());
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            EXPECT_EQ(lines[2 + i].empty() ? "" : field(lines[2 + i], 3), c.lines[i]) << i;
        }
    }
}

// An extra byte inside a reply, of the one value that makes the frame read
// shifted from it still check out: the real checksum then trails the frame.
// Whichever way the line is next looked at, that frame never becomes a row
// or the channels; it is counted as an error of its own.
TEST(MainLoopShiftedFrame, NeverBecomesARowWhateverComesNext) {
    std::vector<std::uint8_t> counting(63);
    std::iota(counting.begin(), counting.end(), std::uint8_t{1});
    const std::vector<std::uint8_t> whole = fake::dataStreamReply(counting);
    std::vector<std::uint8_t> shifted(whole.begin(), whole.begin() + 3 + 19);
    shifted.push_back(whole.back());  // ahead of data byte 20
    shifted.insert(shifted.end(), whole.begin() + 3 + 19, whole.end());

    struct Case {
        const char* what;
        int trailingByteLate;  // empty checks before the trailing byte shows
        char key;              // read before the next pass, or 0
    };
    const Case cases[] = {
        {"it waits when the next pass looks for a stray byte", 0, 0},
        {"it comes ahead of the next request's echo", 1, 0},
        {"logging is switched off first", 1, 'L'},
        {"the program quits first", 1, 'Q'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake::FakeRun run;
        fake::ScriptedEcm ecm{run.fakes.port};
        startRunning(run);
        run.ctx.state.loggingOn = 1;
        std::vector<fake::Arrival> reply;
        for (std::uint8_t b : shifted) reply.push_back({b, 0});
        reply.back().emptyChecksBefore = c.trailingByteLate;
        ecm.queueReply(reply);
        ecm.queuePacket(packetWith(3, 77));
        try {
            mainLoopPass(run.ctx);
            if (c.key != 0) run.fakes.keyboard.press(c.key);
            for (int i = 0; i < 3; ++i) mainLoopPass(run.ctx);
            settlePendingPass(run.ctx);
        } catch (const ProgramEnd&) {
            EXPECT_EQ(c.key, 'Q');
        }
        EXPECT_TRUE(closeAll(run.ctx));
        const auto lines = logLines(run);
        for (std::size_t i = 2; i < lines.size(); ++i) {
            if (!lines[i].empty()) {
                EXPECT_EQ(field(lines[i], 3), " 77 ") << i;
            }
        }
        EXPECT_NE(run.ctx.channels[20].value, whole.back());
        if (c.key == 'Q') continue;
        EXPECT_EQ(run.ctx.state.errorCount, 1);
        EXPECT_EQ(run.ctx.state.lastError, LinkError::BytesAfterFrame);
        EXPECT_EQ(run.ctx.channels[3].value, 77);
    }
}

// Where the echo of a request cuts into a reply still on its way, the byte a
// shifted frame pushed out comes between the next echo and the next reply.
TEST_F(MainLoop, AByteBetweenTheNextEchoAndItsReplyVoidsTheFrameBeforeToo) {
    ecm.queuePacket(packetWith(3, 77));
    run.fakes.keyboard.press('L');
    passes(1);
    mainLoopPass(ctx);  // its frame is held for the next request's echo
    auto wire = run.fakes.port.onWrite;
    run.fakes.port.onWrite = [wire](fake::FakePort& port, std::uint8_t b) {
        const std::size_t before = port.inbound.size();
        wire(port, b);
        if (port.written.size() == 12) {  // the third request's last byte: echo, then the reply
            port.inbound.insert(port.inbound.begin() + static_cast<std::ptrdiff_t>(before) + 1,
                                fake::Arrival{0xB1, 0});
        }
    };
    passes(1);
    EXPECT_EQ(ctx.state.errorCount, 1);
    EXPECT_EQ(ctx.state.lastError, LinkError::BytesAfterFrame);
    EXPECT_EQ(logLines(run).size(), 2u + 2);  // the second frame's row is not written
    EXPECT_EQ(ctx.state.pollCount, 3);
}

// An ECM (or adapter) that sends a byte or two after every reply: after a
// few frames in a row followed alike, those bytes are the replies' tail and
// drained with them, and every frame is a row. Anything beyond the tail (a
// sporadic extra byte, a byte an inserted one pushed out) still voids the
// frame it follows; a line whose bytes after the replies never settle into a
// tail voids every frame and says so on row 2.
TEST(MainLoopReplyTail, IsDrainedWithEachReplyAndNothingMoreIs) {
    std::vector<std::uint8_t> counting(63);
    std::iota(counting.begin(), counting.end(), std::uint8_t{1});
    const std::vector<std::uint8_t> whole = fake::dataStreamReply(counting);
    // An extra byte ahead of data byte 20, of the value that makes the frame
    // read shifted check out: the real checksum then trails it.
    std::vector<std::uint8_t> shifted(whole.begin(), whole.begin() + 3 + 19);
    shifted.push_back(whole.back());
    shifted.insert(shifted.end(), whole.begin() + 3 + 19, whole.end());

    enum class Reply { Good, Sporadic, Shifted, Bare, OtherByte };
    struct Case {
        const char* what;
        std::vector<std::uint8_t> tail;  // after every reply, one check late
        Reply tenth;                     // what reply 10 is
        bool tailVaries = false;         // replies alternate between 1 and 2 tail bytes
        int voidFrames;                  // frames that become no row
        bool notice = false;             // row 2 says what it sees
    };
    const Case cases[] = {
        {"one byte after every reply", {0x5A}, Reply::Good, false, 3},
        {"two bytes after every reply", {0x00, 0xFF}, Reply::Good, false, 3},
        {"a sporadic extra byte voids the frame it follows", {0x5A}, Reply::Sporadic, false, 4},
        {"a shifted frame still never becomes a row", {0x5A}, Reply::Shifted, false, 4},
        {"a reply without its tail is no shift", {0x5A}, Reply::Bare, false, 3},
        {"a tail that never changed must be those bytes", {0x5A}, Reply::OtherByte, false, 4},
        {"a count that never settles voids every frame", {0x5A}, Reply::Good, true, 21, true},
        {"no tail at all", {}, Reply::Good, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake::FakeRun run;
        fake::ScriptedEcm ecm{run.fakes.port};
        startRunning(run);
        run.ctx.state.loggingOn = 1;
        for (int n = 1; n <= 21; ++n) {
            std::vector<std::uint8_t> bytes = whole;
            if (n == 10 && c.tenth == Reply::Shifted) bytes = shifted;
            std::vector<fake::Arrival> reply;
            for (std::uint8_t b : bytes) reply.push_back({b, 0});
            std::vector<std::uint8_t> tail = c.tail;
            if (c.tailVaries && n % 2 == 0) tail.push_back(0x5A);
            if (n == 10 && c.tenth == Reply::Sporadic) tail.push_back(0x33);
            if (n == 10 && c.tenth == Reply::Bare) tail.clear();
            if (n == 10 && c.tenth == Reply::OtherByte) tail = {0x33};
            for (std::uint8_t b : tail) reply.push_back({b, 1});
            ecm.queueReply(reply);
        }
        for (int i = 0; i < 21; ++i) mainLoopPass(run.ctx);
        settlePendingPass(run.ctx);
        EXPECT_TRUE(closeAll(run.ctx));
        const auto lines = logLines(run);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(static_cast<int>(lines.size()) - 2, 21 - c.voidFrames);
        for (std::size_t i = 2; i < lines.size(); ++i) EXPECT_EQ(field(lines[i], 20), " 20 ") << i;
        EXPECT_EQ(run.ctx.state.errorCount, c.voidFrames);
        if (c.voidFrames > 0) {
            EXPECT_EQ(run.ctx.state.lastError, LinkError::BytesAfterFrame);
        }
        EXPECT_EQ(run.ctx.screen.rowText(2).starts_with("Line: 1 to 2 bytes after each reply"),
                  c.notice)
            << run.ctx.screen.rowText(2);
    }
}

// A row that cannot be written ends the program from the check it is written
// at, and is not tried again on the way out.
TEST_F(MainLoop, AFailingLeftRowEndsTheRunOnce) {
    ecm.queuePacket(packetWith(3, 55));
    run.fakes.keyboard.press('L');
    mainLoopPass(ctx);
    run.fakes.files.failAppendsAfter = run.fakes.files.appends;
    EXPECT_THROW(mainLoopPass(ctx), FatalError);
    const long tried = run.fakes.files.appends;
    EXPECT_TRUE(closeAll(ctx));
    EXPECT_EQ(run.fakes.files.appends, tried);
    EXPECT_EQ(ctx.log.rowsWritten, 0);
}

}  // namespace
}  // namespace ecm
