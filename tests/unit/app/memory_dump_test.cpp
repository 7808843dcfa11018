#include "app/memory_dump.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "app/program_end.h"
#include "fakes/fake_platform.h"
#include "link/memory_sweep.h"

namespace ecm {
namespace {

std::vector<std::uint8_t> testImage() {
    std::vector<std::uint8_t> image(65536);
    for (std::size_t a = 0; a < image.size(); ++a)
        image[a] = static_cast<std::uint8_t>(a * 7 + a / 256);
    return image;
}

std::size_t lineCount(const std::string& text) {
    std::size_t n = 0;
    for (std::size_t at = text.find("\r\n"); at != std::string::npos;
         at = text.find("\r\n", at + 2))
        ++n;
    return n;
}

TEST(MemoryReadRequest, AddressAndChecksumOfABlock) {
    struct Case {
        int block;
        std::array<std::uint8_t, 6> bytes;
    };
    const Case cases[] = {
        {0, {0x80, 0x58, 0x02, 0x00, 0x00, 0x26}},
        {1, {0x80, 0x58, 0x02, 0x00, 0x40, 0xE6}},
        {1023, {0x80, 0x58, 0x02, 0xFF, 0xC0, 0x67}},
        {0x2500 / 64, {0x80, 0x58, 0x02, 0x25, 0x00, 0x01}},
        {0x2600 / 64, {0x80, 0x58, 0x02, 0x26, 0x00, 0x00}},  // 218 + 0x26 is 256
    };
    for (const Case& c : cases) EXPECT_EQ(memoryReadRequest(c.block), c.bytes) << c.block;
}

struct SweepFixture : ::testing::Test {
    fake::FakeRun run;
    Context& ctx = run.ctx;
    fake::FakePort& port = run.fakes.port;
    std::string dump() { return run.fakes.files.files["dump.txt"]; }
};

TEST_F(SweepFixture, FullSweepWritesOneLinePerByteAndClearsTheScreen) {
    fake::ScriptedEcm ecm{port};
    ecm.image = testImage();
    dumpMemory(ctx);
    EXPECT_EQ(ecm.requestsSeen(), 1024);
    EXPECT_TRUE(run.fakes.files.closed["dump.txt"]);
    const std::string text = dump();
    ASSERT_EQ(lineCount(text), 65536u);
    EXPECT_EQ(text.substr(0, 10), "0,00,  0\r\n");
    // 0x1A40 holds (0x1A40 * 7 + 0x1A) mod 256 = 0xDA.
    EXPECT_NE(text.find("\r\n1A40,DA,218\r\n"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 13), "FFFF,F8,248\r\n");
    for (int r = 1; r <= 25; ++r) EXPECT_EQ(ctx.screen.rowText(r), std::string(80, ' '));
}

// The terminal shows each block whole, under its own progress line: once a
// block, between blocks, never while a block's bytes come.
TEST_F(SweepFixture, EachFrameShowsOneBlockUnderItsOwnProgressLine) {
    fake::ScriptedEcm ecm{port};
    ecm.image = testImage();
    int framesWithABlock = 0;
    run.fakes.display.onPresent = [&](const ConsoleText& screen) {
        const std::string progress = screen.rowText(8);  // " Reading 07C0  block ..."
        const std::string header = screen.rowText(10);   // " 80 58 2 7 C0 ..."
        if (progress.rfind(" Reading ", 0) != 0 || header.rfind(" 80 58 2 ", 0) != 0) return;
        ++framesWithABlock;
        const int address = std::stoi(progress.substr(9, 4), nullptr, 16);
        std::istringstream bytes(header.substr(9));
        int hi = 0, lo = 0;
        bytes >> std::hex >> hi >> lo;
        ASSERT_EQ(hi * 256 + lo, address) << progress << "\n" << header;
    };
    dumpMemory(ctx);
    EXPECT_GE(framesWithABlock, 1000);
    EXPECT_LE(run.fakes.display.presents, 1024 + 16);
}

TEST_F(SweepFixture, ABlockSharesTwoHundredSilentChecksBetweenItsBytes) {
    // Only checks that find nothing count, however they are spread over the
    // block's 73 bytes; 200 of them fail it. The ECM answers the first
    // request only, so the sweep then stops in block 1 or 2.
    struct Case {
        int emptyChecks;
        std::size_t lines;
    };
    for (const Case& c : {Case{199, 64}, Case{200, 0}}) {
        fake::FakeRun one;
        fake::FakePort& p = one.fakes.port;
        int requests = 0;
        p.onWrite = [&](fake::FakePort& wire, std::uint8_t b) {
            wire.receive(b);
            if (wire.written.size() % 6 != 0 || ++requests > 1) return;
            int left = c.emptyChecks;
            constexpr std::array<std::uint8_t, 3> header{0x80, 0x95, 0x02};
            for (int i = 0; i < 67; ++i) {
                const int gap = i % 2 == 0 ? std::min(left, 5) : 0;
                left -= gap;
                wire.receive(i < 3 ? header[static_cast<std::size_t>(i)] : std::uint8_t{0x11},
                             gap + (i == 66 ? left : 0));
            }
        };
        dumpMemory(one.ctx);
        const std::string text = one.fakes.files.files["dump.txt"];
        EXPECT_EQ(lineCount(text), c.lines) << c.emptyChecks;
    }
}

// An ECM on the fake wire whose memory replies come at the line's pace: the
// first byte after `lateChecks` silent checks, every later one during the
// pause after the check before it.
struct PacedEcm {
    fake::ScriptedEcm ecm;
    PacedEcm(fake::FakeRun& run, int lateChecks) : ecm(run.fakes.port) {
        ecm.image = testImage();
        run.fakes.pacer.arrivals = &run.fakes.port;
        auto plain = run.fakes.port.onWrite;
        run.fakes.port.onWrite = [plain, lateChecks](fake::FakePort& wire, std::uint8_t b) {
            const std::size_t before = wire.inbound.size();
            plain(wire, b);
            if (wire.written.size() % 6 != 0 || wire.inbound.size() < before + 67) return;
            for (std::size_t i = wire.inbound.size() - 67; i < wire.inbound.size(); ++i)
                wire.inbound[i].emptyChecksBefore = 1;
            wire.inbound[wire.inbound.size() - 67].emptyChecksBefore = lateChecks;
        };
    }
};

TEST_F(SweepFixture, ALateEcmAtTheLineRateGivesTheWholeImageOrSaysWhereItStopped) {
    // Bytes that arrive at the line rate use no silent checks: a block may
    // start late by almost the whole limit. A later one is asked for four
    // times, then the sweep stops and says so on row 8.
    {
        PacedEcm paced(run, 190);
        dumpMemory(ctx);
        EXPECT_EQ(paced.ecm.requestsSeen(), 1024);  // not one block asked twice
        const std::string text = dump();
        ASSERT_EQ(lineCount(text), 65536u);
        EXPECT_NE(text.find("\r\n1A40,DA,218\r\n"), std::string::npos);
        EXPECT_EQ(ctx.state.dumpOutcome.substr(0, 38), "Dump complete: 65536 lines in dump.txt");
    }
    fake::FakeRun late;
    PacedEcm paced(late, 250);
    dumpMemory(late.ctx);
    EXPECT_EQ(paced.ecm.requestsSeen(), 4);
    EXPECT_EQ(late.fakes.files.files["dump.txt"], "");
    EXPECT_TRUE(late.fakes.files.closed["dump.txt"]);
    EXPECT_EQ(
        late.ctx.screen.rowText(8),
        std::string(" Stopped at block 1 of 1024: no answer from the ECM; 0 lines in dump.txt")
            .append(80, ' ')
            .substr(0, 80));
}

TEST_F(SweepFixture, AFailingBlockIsAskedAgainThenTheSweepStopsWithWholeBlocks) {
    // Blocks 1 and 2 answer in full; block 3 fails every time, as each case says.
    struct Case {
        const char* what;
        int headerBytes;
        std::uint8_t mode;  // the header's third byte
        int dataBytes;
        const char* reason;
    };
    const Case cases[] = {
        {"stops after 10 bytes", 3, 0x02, 10, "reply stopped early"},
        {"a data-stream header", 3, 0x01, 64, "wrong echo or header"},
        {"silent", 0, 0x02, 0, "no answer from the ECM"},
    };
    for (const Case& c : cases) {
        fake::FakeRun one;
        int requests = 0;
        one.fakes.port.onWrite = [&](fake::FakePort& wire, std::uint8_t b) {
            wire.receive(b);
            if (wire.written.size() % 6 != 0) return;
            ++requests;
            const bool good = requests <= 2;
            const std::array<std::uint8_t, 3> header{0x80, 0x95,
                                                     good ? std::uint8_t{0x02} : c.mode};
            for (int i = 0; i < (good ? 3 : c.headerBytes); ++i)
                wire.receive(header[static_cast<std::size_t>(i)]);
            const int count = good ? 64 : c.dataBytes;
            for (int k = 0; k < count; ++k) wire.receive(static_cast<std::uint8_t>(k));
        };
        dumpMemory(one.ctx);
        EXPECT_EQ(requests, 2 + 4) << c.what;
        const std::string text = one.fakes.files.files["dump.txt"];
        EXPECT_EQ(lineCount(text), 64u * 2) << c.what;  // whole blocks only
        EXPECT_EQ(text.substr(text.size() - 11), "7F,3F, 63\r\n") << c.what;
        EXPECT_TRUE(one.fakes.files.closed["dump.txt"]) << c.what;
        EXPECT_EQ(
            one.ctx.screen.rowText(8),
            (" Stopped at block 3 of 1024: " + std::string(c.reason) + "; 128 lines in dump.txt")
                .append(80, ' ')
                .substr(0, 80))
            << c.what;
        EXPECT_EQ(one.ctx.screen.rowText(10).substr(0, 19), " 80 58 2 0 80 A6 80") << c.what;
    }
}

TEST_F(SweepFixture, RunningItAgainReplacesTheDump) {
    fake::ScriptedEcm ecm{port};
    ecm.image = testImage();
    run.fakes.files.files["dump.txt"] = "old\r\n";
    dumpMemory(ctx);
    dumpMemory(ctx);
    EXPECT_EQ(lineCount(dump()), 65536u);
    EXPECT_EQ(dump().substr(0, 10), "0,00,  0\r\n");
}

TEST_F(SweepFixture, TrailingChecksumBytesDoNotShiftTheNextBlocks) {
    // The byte after the 64 data bytes comes at once, or so late that the
    // next block's request has gone out: then that block's echo does not
    // check out, and the block is drained and asked for again.
    for (const int lateChecks : {0, 4}) {
        fake::FakeRun one;
        fake::ScriptedEcm ecm{one.fakes.port};
        ecm.image = testImage();
        auto plain = one.fakes.port.onWrite;
        one.fakes.port.onWrite = [&](fake::FakePort& wire, std::uint8_t b) {
            plain(wire, b);
            if (wire.written.size() % 6 == 0) wire.receive(0x5A, lateChecks);
        };
        dumpMemory(one.ctx);
        const std::string text = one.fakes.files.files["dump.txt"];
        ASSERT_EQ(lineCount(text), 65536u) << lateChecks;
        EXPECT_NE(text.find("\r\n1A40,DA,218\r\n"), std::string::npos) << lateChecks;
        EXPECT_EQ(text.substr(text.size() - 13), "FFFF,F8,248\r\n") << lateChecks;
        if (lateChecks == 0)
            EXPECT_EQ(ecm.requestsSeen(), 1024);
        else
            EXPECT_GT(ecm.requestsSeen(), 1024);
    }
}

TEST_F(SweepFixture, TheLineIsGivenTimeToFallQuietOnlyWhereExtraBytesCome) {
    // Before the first two blocks the sweep waits for a quiet line (two silent
    // checks); after that only where the reply before had an extra byte, and
    // otherwise drops what is already there and asks at once.
    struct Case {
        const char* what;
        int extraAfterBlock;  // -1: after every block; 1024: never
        long pauses;
    };
    const Case cases[] = {
        {"no extra bytes", 1024, 2 * 2},
        {"one extra byte after block 5", 5, 2 * 2 + 2},
        {"a trailing byte after every block", -1, 2 * 1024},
    };
    for (const Case& c : cases) {
        fake::FakeRun one;
        fake::ScriptedEcm ecm{one.fakes.port};
        ecm.image = testImage();
        auto plain = one.fakes.port.onWrite;
        one.fakes.port.onWrite = [&](fake::FakePort& wire, std::uint8_t b) {
            plain(wire, b);
            const auto block = static_cast<int>(wire.written.size() / 6) - 1;
            if (wire.written.size() % 6 == 0 &&
                (c.extraAfterBlock < 0 || block == c.extraAfterBlock))
                wire.receive(0x5A);
        };
        dumpMemory(one.ctx);
        EXPECT_EQ(ecm.requestsSeen(), 1024) << c.what;
        EXPECT_EQ(one.fakes.pacer.waits, c.pauses) << c.what;
        const std::string text = one.fakes.files.files["dump.txt"];
        ASSERT_EQ(lineCount(text), 65536u) << c.what;
        EXPECT_NE(text.find("\r\n1A40,DA,218\r\n"), std::string::npos) << c.what;
        EXPECT_EQ(text.substr(text.size() - 13), "FFFF,F8,248\r\n") << c.what;
    }
}

TEST_F(SweepFixture, AnExtraByteThatComesLateCannotShiftTheDump) {
    // On a line that was quiet so far the sweep asks at once; a byte that
    // comes only after the request has gone out spoils that block's echo, and
    // the block is asked for again, after a wait for a quiet line.
    fake::ScriptedEcm ecm{port};
    ecm.image = testImage();
    auto plain = port.onWrite;
    port.onWrite = [&](fake::FakePort& wire, std::uint8_t b) {
        plain(wire, b);
        if (wire.written.size() == 6 * 10) wire.receive(0x5A, 1);  // after block 9, late
    };
    dumpMemory(ctx);
    EXPECT_EQ(ecm.requestsSeen(), 1025);
    const std::string text = dump();
    ASSERT_EQ(lineCount(text), 65536u);
    EXPECT_NE(text.find("\r\n280,"), std::string::npos);
    EXPECT_NE(text.find("\r\n1A40,DA,218\r\n"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 13), "FFFF,F8,248\r\n");
}

TEST_F(SweepFixture, QuitMidSweepClosesTheDump) {
    fake::ScriptedEcm ecm{port};
    ecm.image = testImage();
    run.fakes.keyboard.press('q', 500);
    EXPECT_THROW(dumpMemory(ctx), ProgramEnd);
    EXPECT_TRUE(run.fakes.files.closed["dump.txt"]);
    EXPECT_GT(lineCount(dump()), 0u);
    EXPECT_EQ(ctx.dumpFile, nullptr);
}

}  // namespace
}  // namespace ecm
