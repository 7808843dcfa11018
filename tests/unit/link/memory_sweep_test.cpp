/*
 * Runs the whole memory sweep against a fake serial port and judges it by what lands in dump.txt
 * and on the screen. For each 64-byte block the sweep writes a six-byte request, then reads back
 * its echo, a three-byte header and the data, and 1024 blocks cover 65536 addresses. Replies come
 * either from a scripted ECM holding a known image or from a write handler that answers once a
 * request's sixth byte is out. The handlers cut replies short, delay them or add bytes, to show
 * which lines survive.
 */
#include "link/memory_sweep.h"

#include <gtest/gtest.h>

#include "app/program_end.h"
#include "fakes/fake_platform.h"

namespace ecm {
namespace {

// a * 7 alone repeats every 256 bytes; adding the page number a / 256 makes the same offset differ
// from page to page, so shifted or swapped blocks show. At 0xFFFF the sum is 249 + 255 = 504,
// which leaves 248, or F8.
std::vector<std::uint8_t> testImage() {
    std::vector<std::uint8_t> image(65536);
    for (std::size_t a = 0; a < image.size(); ++a) image[a] = static_cast<std::uint8_t>(a * 7 + a / 256);
    return image;
}

// Counts only finished lines: text after the last CR LF adds nothing.
std::size_t lineCount(const std::string& text) {
    std::size_t n = 0;
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++n;
    return n;
}

// The address is block * 64, high byte first, and the last byte brings the sum of all six to a
// multiple of 256. For block 1, 218 + 0x40 is 282, and 0xE6 (230) takes it to 512.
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
    // Must stay ahead of ctx and port, which are references into it and are bound in declaration
    // order.
    fake::FakeRun run;
    Context& ctx = run.ctx;
    fake::FakePort& port = run.fakes.port;
    std::string dump() { return run.fakes.files.files["dump.txt"]; }
};

TEST_F(SweepFixture, FullSweepWritesOneLinePerByteAndClearsTheScreen) {
    fake::ScriptedEcm ecm{port};
    ecm.image = testImage();
    sweepMemory(ctx);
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

TEST_F(SweepFixture, ABlockSharesTwoHundredChecksBetweenItsBytes) {
    // 73 checks find bytes, so 127 may find nothing, however they are spread.
    struct Case {
        int emptyChecks;
        bool firstBlockComplete;
    };
    for (const Case& c : {Case{127, true}, Case{128, false}}) {
        fake::FakeRun one;
        fake::FakePort& p = one.fakes.port;
        int requests = 0;
        // Each byte is echoed, and only the first full request gets a reply, so the sweep can't
        // get past block 1. The 73 finding checks are 6 echo, 3 header and 64 data bytes.
        p.onWrite = [&](fake::FakePort& wire, std::uint8_t b) {
            wire.receive(b);
            if (wire.written.size() % 6 != 0 || ++requests > 1) return;
            int left = c.emptyChecks;
            for (int i = 0; i < 67; ++i) {
                // Spreads the empty checks in gaps of up to 5 before every other byte: 127 becomes
                // 25 gaps of 5 and one of 2.
                const int gap = i % 2 == 0 ? std::min(left, 5) : 0;
                left -= gap;
                wire.receive(i < 3 ? std::uint8_t{0x80} : std::uint8_t{0x11}, gap + (i == 66 ? left : 0));
            }
        };
        sweepMemory(one.ctx);
        const std::string text = one.fakes.files.files["dump.txt"];
        // One empty check too many costs just the last byte: 63 lines are still written.
        EXPECT_EQ(lineCount(text), c.firstBlockComplete ? 64u : 63u) << c.emptyChecks;
    }
}

TEST_F(SweepFixture, ASweepCutOffKeepsTheLinesSoFarAndTheBlockOnScreen) {
    // Blocks 0 and 1 answer in full, block 2 stops after 10 data bytes.
    int requests = 0;
    port.onWrite = [&](fake::FakePort& wire, std::uint8_t b) {
        wire.receive(b);
        if (wire.written.size() % 6 != 0) return;
        ++requests;
        for (std::uint8_t h : {0x80, 0x95, 0x02}) wire.receive(h);
        const int count = requests <= 2 ? 64 : 10;
        for (int k = 0; k < count; ++k) wire.receive(static_cast<std::uint8_t>(k));
    };
    sweepMemory(ctx);
    EXPECT_EQ(lineCount(dump()), 64u * 2 + 10);
    EXPECT_TRUE(run.fakes.files.closed["dump.txt"]);
    EXPECT_EQ(ctx.screen.rowText(10).substr(0, 30), " 80 58 2 0 80 A6 80 95 2      ");
    EXPECT_EQ(ctx.screen.rowText(12).substr(0, 16), " 1:  0   2:  1  ");
    // The block number counts from 1, but the percentage counts finished blocks: 2 of 1024 is
    // 0.195, shown as 0.2.
    EXPECT_EQ(ctx.screen.rowText(8).substr(0, 48), " Reading 0080  block    3 of 1024    0.2% done  ");

    // Running it again replaces the file from its first line.
    requests = 0;
    port.written.clear();
    sweepMemory(ctx);
    EXPECT_EQ(lineCount(dump()), 64u * 2 + 10);
    EXPECT_EQ(dump().substr(0, 10), "0,00,  0\r\n");
}

TEST_F(SweepFixture, TrailingChecksumBytesDoNotShiftTheNextBlocks) {
    fake::ScriptedEcm ecm{port};
    ecm.image = testImage();
    // Copies the scripted ECM's handler before it is replaced, so the new one can call it and then
    // add its byte.
    auto plain = port.onWrite;
    port.onWrite = [&](fake::FakePort& wire, std::uint8_t b) {
        plain(wire, b);
        if (wire.written.size() % 6 == 0) wire.receive(0x5A);  // after the 64 data bytes
    };
    sweepMemory(ctx);
    const std::string text = dump();
    ASSERT_EQ(lineCount(text), 65536u);
    // An extra byte taken as part of the next reply would move that block's data by one place, and
    // this address would show another value.
    EXPECT_NE(text.find("\r\n1A40,DA,218\r\n"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 13), "FFFF,F8,248\r\n");
}

TEST_F(SweepFixture, QuitMidSweepClosesTheDump) {
    fake::ScriptedEcm ecm{port};
    ecm.image = testImage();
    run.fakes.keyboard.press('q', 500);
    EXPECT_THROW(sweepMemory(ctx), ProgramEnd);
    EXPECT_TRUE(run.fakes.files.closed["dump.txt"]);
    EXPECT_GT(lineCount(dump()), 0u);
    // The quit leaves by exception, so closing the file and clearing this pointer must also happen
    // on that path.
    EXPECT_EQ(ctx.dumpFile, nullptr);
}

}  // namespace
}  // namespace ecm
