#include "app/memory_dump.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <sstream>
#include <string>

#include "app/program_end.h"
#include "link/memory_sweep.h"
#include "screen/number_text.h"
#include "unit/app/fake_run.h"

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
    // block's 73 bytes; 200 of them fail it (its 64th byte is not waited
    // for, and the 63 before it are what the try that got most kept). The
    // ECM answers the first request only, so the sweep then stops in block 1
    // or 2.
    struct Case {
        int emptyChecks;
        std::size_t lines;
    };
    for (const Case& c : {Case{199, 64}, Case{200, 63}}) {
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

TEST_F(SweepFixture, AFailingBlockIsAskedAgainThenTheSweepStopsKeepingWhatItRead) {
    // Blocks 1 to 3 answer in full (the first two teach the sweep this ECM's
    // header); block 4 fails every time, as each case says. The dump keeps the whole blocks and the
    // bytes the last attempt read, as the screen shows them.
    struct Case {
        const char* what;
        int headerBytes;
        std::uint8_t mode;  // the header's third byte
        int dataBytes;
        const char* reason;
    };
    const Case cases[] = {
        {"stops after its header", 3, 0x02, 0, "reply stopped early"},
        {"stops after 1 byte", 3, 0x02, 1, "reply stopped early"},
        {"stops after 20 bytes", 3, 0x02, 20, "reply stopped early"},
        {"stops after 63 bytes", 3, 0x02, 63, "reply stopped early"},
        {"a data-stream header", 3, 0x01, 64, "wrong echo or header"},
        {"silent", 0, 0x02, 0, "no answer from the ECM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake::FakeRun one;
        int requests = 0;
        one.fakes.port.onWrite = [&](fake::FakePort& wire, std::uint8_t b) {
            wire.receive(b);
            if (wire.written.size() % 6 != 0) return;
            ++requests;
            const bool good = requests <= 3;
            const std::array<std::uint8_t, 3> header{0x80, 0x95,
                                                     good ? std::uint8_t{0x02} : c.mode};
            for (int i = 0; i < (good ? 3 : c.headerBytes); ++i)
                wire.receive(header[static_cast<std::size_t>(i)]);
            const int count = good ? 64 : c.dataBytes;
            for (int k = 0; k < count; ++k) wire.receive(static_cast<std::uint8_t>(k));
        };
        dumpMemory(one.ctx);
        EXPECT_EQ(requests, 3 + 4);
        const std::string text = one.fakes.files.files["dump.txt"];
        const int kept = c.mode == 0x02 ? c.dataBytes : 0;
        EXPECT_EQ(lineCount(text), 64u * 3 + static_cast<std::size_t>(kept));
        const std::string last = kept == 0 ? "BF,3F, 63\r\n" : hexText(191 + kept) + ",";
        EXPECT_NE(text.rfind("\n" + last), std::string::npos);
        EXPECT_TRUE(one.fakes.files.closed["dump.txt"]);
        EXPECT_EQ(one.ctx.screen.rowText(8),
                  (" Stopped at block 4 of 1024: " + std::string(c.reason) + "; " +
                   std::to_string(192 + kept) + " lines in dump.txt")
                      .append(80, ' ')
                      .substr(0, 80));
        EXPECT_EQ(one.ctx.screen.rowText(10).substr(0, 19), " 80 58 2 0 C0 66 80");
        if (kept > 0) {
            // The last byte the screen shows is the file's last line.
            const int lastShown = kept - 1;
            const std::string entry =
                formatFields("##:###", {static_cast<double>(kept), static_cast<double>(lastShown)});
            const int row = 12 + (kept - 1) / 10;
            EXPECT_EQ(one.ctx.screen.rowText(row).substr(
                          static_cast<std::size_t>((kept - 1) % 10 * 8), 6),
                      entry);
        }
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

// The checksum byte a memory reply ends with, for an ECM that sends one.
std::uint8_t replyChecksum(const fake::FakePort& wire) {
    int sum = 0;
    for (std::size_t i = wire.inbound.size() - 67; i < wire.inbound.size(); ++i)
        sum += wire.inbound[i].byte;
    return static_cast<std::uint8_t>((256 - sum % 256) % 256);
}

TEST_F(SweepFixture, AnEcmThatSendsChecksumsHasEveryBlockChecked) {
    // The checksum comes at once, or so late that the next request has gone
    // out: then it comes ahead of that request's echo, and still tells. The
    // first block is read twice, since a block read shifted can end in a byte
    // that looks like a checksum: at once where the quiet line already showed
    // the checksum, else after the second block's first request, which is
    // then left unanswered.
    for (const int lateChecks : {0, 4}) {
        SCOPED_TRACE(lateChecks);
        fake::FakeRun one;
        fake::ScriptedEcm ecm{one.fakes.port};
        ecm.image = testImage();
        auto plain = one.fakes.port.onWrite;
        one.fakes.port.onWrite = [&](fake::FakePort& wire, std::uint8_t b) {
            plain(wire, b);
            if (wire.written.size() % 6 == 0) wire.receive(replyChecksum(wire), lateChecks);
        };
        dumpMemory(one.ctx);
        const std::string text = one.fakes.files.files["dump.txt"];
        ASSERT_EQ(lineCount(text), 65536u);
        EXPECT_NE(text.find("\r\n1A40,DA,218\r\n"), std::string::npos);
        EXPECT_EQ(text.substr(text.size() - 13), "FFFF,F8,248\r\n");
        EXPECT_EQ(ecm.requestsSeen(), lateChecks == 0 ? 1025 : 1026);
        EXPECT_EQ(one.ctx.state.dumpOutcome.substr(0, 68),
                  "Dump complete: 65536 lines in dump.txt, every block's checksum right");
        EXPECT_EQ(one.ctx.state.dumpNote, "");
    }
}

TEST_F(SweepFixture, WithoutAChecksumTheDumpSaysItIsUnchecked) {
    fake::ScriptedEcm ecm{port};
    ecm.image = testImage();
    dumpMemory(ctx);
    EXPECT_EQ(ctx.state.dumpOutcome, sweepStatusLine("Dump complete: 65536 lines in dump.txt"));
    EXPECT_EQ(ctx.state.dumpNote,
              sweepStatusLine(
                  "No checksum from this ECM: a second dump compared with it shows flipped bits"));
}

TEST_F(SweepFixture, TheLineIsGivenTimeToFallQuietOnlyWhereAChecksumMayCome) {
    // Before the first two blocks the sweep waits for a quiet line (two silent
    // checks), until it knows how replies end; where the quiet line showed a
    // checksum, the first block is read again at once, and the line after it
    // waited for once more. From then on it takes what is already there and
    // asks at once: a checksum it knows comes is read with its block. After
    // the last block it waits twenty.
    struct Case {
        const char* what;
        bool checksums;
        int requests;
        long pauses;
    };
    const Case cases[] = {
        {"no checksum", false, 1024, 2 * 2 + 20},
        {"a checksum after every block", true, 1025, 2 * 3 + 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake::FakeRun one;
        fake::ScriptedEcm ecm{one.fakes.port};
        ecm.image = testImage();
        auto plain = one.fakes.port.onWrite;
        one.fakes.port.onWrite = [&](fake::FakePort& wire, std::uint8_t b) {
            plain(wire, b);
            if (c.checksums && wire.written.size() % 6 == 0) wire.receive(replyChecksum(wire));
        };
        dumpMemory(one.ctx);
        EXPECT_EQ(ecm.requestsSeen(), c.requests);
        EXPECT_EQ(one.fakes.pacer.waits, c.pauses);
        EXPECT_EQ(lineCount(one.fakes.files.files["dump.txt"]), 65536u);
    }
}

// What a reply may carry that a single read cannot take at its word: a byte
// inserted among the data (of the value that makes a reply read shifted still
// check out), a wrong byte after it, a garbled byte. The block is asked for
// again, and the dump equals the image.
TEST_F(SweepFixture, ABlockThatDoesNotEndRightIsAskedForAgain) {
    struct Case {
        const char* what;
        bool checksums;
        std::function<void(fake::FakePort&, std::uint8_t checksum)>
            spoil;     // a reply's last 67 bytes
        int requests;  // each spoiled block costs its own again and the next one's request
                       // (a checksum: block 0 once more)
    };
    const auto insertChecksum = [](fake::FakePort& wire, std::uint8_t checksum) {
        const auto at = wire.inbound.end() - 64 + 19;  // ahead of data byte 20
        wire.inbound.insert(at, fake::Arrival{checksum, 0});
    };
    const Case cases[] = {
        {"an inserted byte, no checksum", false, insertChecksum, 1024 + 2 + 2 + 1},
        {"an inserted byte and a checksum", true, insertChecksum, 1025 + 2 + 2 + 1},
        {"a wrong byte after the block", false,
         [](fake::FakePort& wire, std::uint8_t) { wire.receive(0x5A); }, 1024 + 2 + 2 + 1},
        {"a garbled byte and a checksum", true,
         [](fake::FakePort& wire, std::uint8_t) { (wire.inbound.end() - 30)->byte ^= 0x10; },
         1025 + 2 + 2 + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake::FakeRun one;
        fake::ScriptedEcm ecm{one.fakes.port};
        ecm.image = testImage();
        auto plain = one.fakes.port.onWrite;
        std::set<int> spoiled;
        one.fakes.port.onWrite = [&](fake::FakePort& wire, std::uint8_t b) {
            plain(wire, b);
            if (wire.written.size() % 6 != 0) return;
            const std::uint8_t checksum = replyChecksum(wire);
            // The first attempt at three blocks (one of them the last) is spoiled.
            const std::size_t n = wire.written.size();
            const int block = (wire.written[n - 3] * 256 + wire.written[n - 2]) / 64;
            if ((block == 3 || block == 400 || block == 1023) && spoiled.insert(block).second) {
                c.spoil(wire, checksum);
            }
            if (c.checksums) wire.receive(checksum);
        };
        dumpMemory(one.ctx);
        const std::string text = one.fakes.files.files["dump.txt"];
        ASSERT_EQ(lineCount(text), 65536u);
        std::string expected;
        const std::vector<std::uint8_t> image = testImage();
        for (int a = 0; a < 65536; ++a) {
            std::string hex = hexText(image[static_cast<std::size_t>(a)]);
            if (hex.size() < 2) hex.insert(0, "0");
            expected +=
                hexText(a) + "," + hex + "," +
                formatFields("###", {static_cast<double>(image[static_cast<std::size_t>(a)])}) +
                "\r\n";
        }
        EXPECT_TRUE(text == expected);
        EXPECT_EQ(ecm.requestsSeen(), c.requests);
    }
}

TEST_F(SweepFixture, AnExtraByteThatComesLateCannotShiftTheDump) {
    // On a line that was quiet so far the sweep asks at once; a byte that
    // comes only after the request has gone out comes ahead of its echo: the
    // block before is asked for again, after a wait for a quiet line.
    fake::ScriptedEcm ecm{port};
    ecm.image = testImage();
    auto plain = port.onWrite;
    port.onWrite = [&](fake::FakePort& wire, std::uint8_t b) {
        plain(wire, b);
        if (wire.written.size() == 6 * 10) wire.receive(0x5A, 1);  // after block 9, late
    };
    dumpMemory(ctx);
    EXPECT_EQ(ecm.requestsSeen(), 1026);  // block 10 asked, then 9 again
    const std::string text = dump();
    ASSERT_EQ(lineCount(text), 65536u);
    EXPECT_NE(text.find("\r\n280,"), std::string::npos);
    EXPECT_NE(text.find("\r\n1A40,DA,218\r\n"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 13), "FFFF,F8,248\r\n");
}

TEST_F(SweepFixture, QuitMidSweepKeepsTheBytesReadSoFar) {
    fake::ScriptedEcm ecm{port};
    ecm.image = testImage();
    run.fakes.keyboard.press('q', 520);  // amid the data of a block
    EXPECT_TRUE(fake::endedAsTheProgramEnds(ctx, [&] { dumpMemory(ctx); }));
    EXPECT_TRUE(run.fakes.files.closed["dump.txt"]);
    EXPECT_EQ(ctx.dumpFile, nullptr);
    const std::string text = dump();
    const std::size_t lines = lineCount(text);
    ASSERT_GT(lines, 0u);
    EXPECT_NE(lines % 64, 0u);
    // The lines run from address 0 without a gap, into the block being read.
    const std::size_t lastLine = text.rfind("\r\n", text.size() - 3) + 2;
    EXPECT_EQ(std::stoul(text.substr(lastLine), nullptr, 16), lines - 1);
}

// The dump is an extra: a file that cannot be made or written is a notice on
// row 8, and the run goes on.
TEST_F(SweepFixture, ADumpFileThatFailsIsANoticeNotTheEnd) {
    struct Case {
        const char* what;
        bool refuse;
        long appendsBeforeFailing;
        const char* outcome;
    };
    const Case cases[] = {
        {"cannot be created", true, -1, "Dump not made: dump.txt: Permission denied"},
        {"disk full after ten blocks", false, 10,
         "Stopped at block 11 of 1024: dump.txt: No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake::FakeRun one;
        fake::ScriptedEcm ecm{one.fakes.port};
        ecm.image = testImage();
        if (c.refuse) one.fakes.files.refuseCreate.push_back("dump.txt");
        one.fakes.files.failAppendsAfter = c.appendsBeforeFailing;
        EXPECT_NO_THROW(dumpMemory(one.ctx));
        EXPECT_EQ(one.ctx.state.dumpOutcome, sweepStatusLine(c.outcome));
        EXPECT_EQ(one.ctx.screen.rowText(8), " " + sweepStatusLine(c.outcome) + " ");
        EXPECT_EQ(one.ctx.dumpFile, nullptr);
        if (!c.refuse) {
            EXPECT_EQ(lineCount(one.fakes.files.files["dump.txt"]), 640u);
        }
    }
}

}  // namespace
}  // namespace ecm

namespace ecm {
namespace {

// The data entries rows 12 to 18 show, as "k:byte" pairs.
std::vector<std::string> shownEntries(const ConsoleText& screen) {
    std::vector<std::string> entries;
    for (int row = 12; row <= 18; ++row) {
        const std::string text = screen.rowText(row);
        for (std::size_t at = 0; at + 6 <= text.size(); at += 8) {
            if (text.substr(at, 6) != std::string(6, ' ')) entries.push_back(text.substr(at, 6));
        }
    }
    return entries;
}

// A block whose first try gets K bytes and whose retries get nothing, or
// fewer: the try with the most bytes is what the file keeps and the screen
// shows, the same lines for every way the sweep stops.
TEST(SweepRetry, TheFileKeepsWhatTheScreenShows) {
    struct Case {
        int firstTry;
        int laterTries;
    };
    for (const Case c :
         {Case{1, 0}, Case{11, 0}, Case{15, 0}, Case{63, 0}, Case{40, 12}, Case{5, 20}}) {
        SCOPED_TRACE(std::to_string(c.firstTry) + " then " + std::to_string(c.laterTries));
        fake::FakeRun one;
        int requests = 0;
        one.fakes.port.onWrite = [&](fake::FakePort& wire, std::uint8_t b) {
            wire.receive(b);
            if (wire.written.size() % 6 != 0) return;
            ++requests;
            const int block = requests - 1;
            const int count = block < 3 ? 64 : requests == 4 ? c.firstTry : c.laterTries;
            if (count == 0) return;  // silence
            for (std::uint8_t h : {0x80, 0x95, 0x02}) wire.receive(h);
            for (int k = 0; k < count; ++k) wire.receive(static_cast<std::uint8_t>(100 + k));
        };
        dumpMemory(one.ctx);
        const int kept = std::max(c.firstTry, c.laterTries);
        const std::string text = one.fakes.files.files["dump.txt"];
        EXPECT_EQ(lineCount(text), 64u * 3 + static_cast<std::size_t>(kept));
        std::vector<std::string> expected;
        for (int k = 1; k <= kept; ++k) {
            expected.push_back(
                formatFields("##:###", {static_cast<double>(k), static_cast<double>(99 + k)}));
        }
        EXPECT_EQ(shownEntries(one.ctx.screen), expected);
        EXPECT_NE(text.find("\n" + hexText(191 + kept) + "," + hexText(99 + kept) + ","),
                  std::string::npos);
    }
}

}  // namespace
}  // namespace ecm
