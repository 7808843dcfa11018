#include "link/memory_sweep.h"

#include <string>

#include "link/byte_wait.h"
#include "screen/number_text.h"

namespace ecm {

namespace {

constexpr int kBlocks = kMemoryBlocks;
constexpr int kBlockBytes = kMemoryBlockBytes;
constexpr int kHeaderBytes = 9;
// Silent checks in a row that show the previous block's reply has ended, where
// extra bytes may follow it. After a failed attempt its reply may still come,
// late: then the line must stay silent for a whole wait limit, or that reply
// would be read as the next one's.
constexpr int kQuietChecks = 2;
// A block is asked for at most this many times before the sweep stops.
constexpr int kBlockAttempts = 4;
// Row 8 from column 2 to 79 holds the status line.
constexpr std::size_t kStatusWidth = 78;

// Which block is being read and how much of the sweep is done.
void showProgress(ConsoleText& screen, int block) {
    std::string address = hexText(block * kBlockBytes);
    address.insert(0, 4 - address.size(), '0');
    screen.moveCursor(8, 2);
    screen.writeText(
        sweepStatusLine("Reading " + address +
                        formatFields("  block #### of 1024  ###.#% done",
                                     {static_cast<double>(block + 1), 100.0 * block / kBlocks})));
}

enum class BlockResult { Read, NoAnswer, ReplyStopped, NotThisReply };

std::string reasonText(BlockResult result) {
    switch (result) {
        case BlockResult::NoAnswer:
            return "no answer from the ECM";
        case BlockResult::ReplyStopped:
            return "reply stopped early";
        case BlockResult::NotThisReply:
            return "wrong echo or header";
        case BlockResult::Read:
            break;
    }
    return "";
}

// The reply is this block's only when its echo is the request and its header
// is 80 95 02: a reply shifted by a late or stray byte fails here.
bool headerIsThisReply(const LinkBuffers& link, const std::array<std::uint8_t, 6>& request) {
    for (std::size_t i = 0; i < request.size(); ++i) {
        if (link.responseHeader[i + 1] != request[i]) return false;
    }
    return link.responseHeader[7] == 0x80 && link.responseHeader[8] == 0x95 &&
           link.responseHeader[9] == 0x02;
}

// Sends the block's request and reads its header and data. Each byte shows on
// the screen as it arrives; the data go to `data`, for the file once the whole
// block is in.
BlockResult readBlock(LinkIo& io, LinkBuffers& link, ConsoleText& screen, int block,
                      MemoryBlock& data) {
    // Before this block's progress line is written: what the callback shows of
    // the screen is the block before, whole, under its own progress line.
    if (io.beforeRequest) io.beforeRequest();
    showProgress(screen, block);
    screen.moveCursor(10, 2);
    interByteDelay(io);
    const std::array<std::uint8_t, 6> request = memoryReadRequest(block);
    // The echo, the header and the data: the port may wake once for them all.
    io.port.expectBytes(kHeaderBytes + kBlockBytes);
    for (std::uint8_t byte : request) {
        io.port.writeByte(byte);
        interByteDelay(io);
    }
    WaitBudget checks;
    for (int i = 1; i <= kHeaderBytes; ++i) {
        if (!awaitByte(io, checks, false, link.responseHeader[i])) return BlockResult::NoAnswer;
        screen.writeText(hexText(link.responseHeader[i]) + " ");
    }
    if (!headerIsThisReply(link, request)) return BlockResult::NotThisReply;
    screen.writeText("", true);
    screen.writeText("", true);
    for (int k = 1; k <= kBlockBytes; ++k) {
        std::uint8_t& byte = data[static_cast<std::size_t>(k - 1)];
        if (!awaitByte(io, checks, false, byte)) return BlockResult::ReplyStopped;
        screen.writeText(
            formatFields("##:###  ", {static_cast<double>(k), static_cast<double>(byte)}));
    }
    return BlockResult::Read;
}

// What the line was like before the next request: whether it must be given
// time to fall quiet first.
struct LineBeforeRequest {
    // An attempt failed since the last long wait for silence.
    bool afterFailure = false;
    // Extra bytes followed the last reply (a trailing checksum), so the next
    // reply will likely carry one too; and before the first two blocks, to
    // learn whether replies do.
    bool expectExtraBytes = true;
};

// Takes and drops the bytes already waiting, without pausing; gives how many.
// Each look is a check, so the keys are read as in any wait.
int dropWaitingBytes(LinkIo& io) {
    int dropped = 0;
    while (static_cast<float>(dropped) < io.waitLimit) {
        if (io.beforeCheck) io.beforeCheck();
        if (!io.port.bytesWaiting()) break;
        io.port.readByte();
        ++dropped;
    }
    return dropped;
}

// Asks for one block until it is read whole, at most kBlockAttempts times.
// Bytes still arriving (a trailing checksum, the rest of a failed reply) are
// dropped first: after a failure the line must stay silent for a whole wait
// limit, after a reply with extra bytes for a few checks; otherwise only the
// bytes already there are dropped, and a byte that comes later still cannot
// shift the dump: the block's echo and header then fail and it is asked again.
BlockResult readBlockWithRetries(LinkIo& io, LinkBuffers& link, ConsoleText& screen, int block,
                                 MemoryBlock& data, LineBeforeRequest& line) {
    BlockResult result = BlockResult::NoAnswer;
    for (int attempt = 0; attempt < kBlockAttempts; ++attempt) {
        int dropped = 0;
        if (line.afterFailure) {
            dropped = awaitQuietLine(io, static_cast<int>(io.waitLimit));
        } else if (line.expectExtraBytes) {
            dropped = awaitQuietLine(io, kQuietChecks);
        } else {
            dropped = dropWaitingBytes(io);
        }
        line.expectExtraBytes = dropped > 0 || block == 0;
        result = readBlock(io, link, screen, block, data);
        // A block read after a failure leaves the long wait to the next block:
        // an earlier attempt's reply may still be on its way.
        line.afterFailure = attempt > 0 || result != BlockResult::Read;
        if (result == BlockResult::Read) break;
    }
    return result;
}

}  // namespace

std::string sweepStatusLine(std::string text) {
    text.resize(kStatusWidth, ' ');
    return text;
}

std::array<std::uint8_t, 6> memoryReadRequest(int block) {
    const int address = block * kBlockBytes;
    const int hi = address / 256;
    const int lo = address % 256;
    const int checksum = (256 - (0x80 + 0x58 + 0x02 + hi + lo) % 256) % 256;
    return {0x80,
            0x58,
            0x02,
            static_cast<std::uint8_t>(hi),
            static_cast<std::uint8_t>(lo),
            static_cast<std::uint8_t>(checksum)};
}

SweepEnd sweepMemory(LinkIo& io, LinkBuffers& link, ConsoleText& screen,
                     const BlockSink& takeBlock) {
    MemoryBlock data{};
    LineBeforeRequest line;
    for (int block = 0; block < kBlocks; ++block) {
        const BlockResult result = readBlockWithRetries(io, link, screen, block, data, line);
        // The last attempt of a block that failed stays on screen.
        if (result != BlockResult::Read) return {block, reasonText(result)};
        takeBlock(block, data);
    }
    return {kBlocks, {}};
}

}  // namespace ecm
