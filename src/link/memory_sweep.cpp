#include "link/memory_sweep.h"

#include <string>
#include <utility>
#include <vector>

#include "link/byte_wait.h"
#include "link/echo_watch.h"
#include "screen/number_text.h"

namespace ecm {

namespace {

constexpr int kBlocks = kMemoryBlocks;
constexpr int kBlockBytes = kMemoryBlockBytes;
// The echo, the reply header and the data of one block.
constexpr int kReplyBytes = 6 + 3 + kBlockBytes;
// Silent checks in a row that show a reply has ended, where a checksum byte
// may follow it. After a failed attempt its reply may still come, late: then
// the line must stay silent for a whole wait limit, or that reply would be
// read as the next one's.
constexpr int kQuietChecks = 2;
// After the last block no request follows to show how its reply ended: the
// line is given longer to fall quiet, once.
constexpr int kQuietChecksAfterLastBlock = 20;
// A block is asked for at most this many times before the sweep stops.
constexpr int kBlockAttempts = 4;
// Bytes that may come around a request's echo before the echo or the reply
// header counts as missing.
constexpr std::size_t kMaxBytesPassedOver = 8;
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

enum class BlockResult {
    Read,
    NoAnswer,
    ReplyStopped,
    NotThisReply,
    ChecksumWrong,
    BytesAfterReply,
    NoChecksum,
    ReadAgainToLearn,  // no failure: the first checksum seen is confirmed by a second read
};

std::string reasonText(BlockResult result) {
    switch (result) {
        case BlockResult::NoAnswer:
            return "no answer from the ECM";
        case BlockResult::ReplyStopped:
            return "reply stopped early";
        case BlockResult::NotThisReply:
            return "wrong echo or header";
        case BlockResult::ChecksumWrong:
            return "checksum wrong";
        case BlockResult::BytesAfterReply:
            return "extra bytes after the reply";
        case BlockResult::NoChecksum:
            return "no checksum after the reply";
        case BlockResult::Read:
        case BlockResult::ReadAgainToLearn:
            break;
    }
    return "";
}

// How this ECM ends a memory-read reply: with nothing, or with a checksum.
enum class ReplyEnding { Unknown, Nothing, Checksum };

// A block read whole, whose bytes wait until the line shows how its reply
// ended: at the next request's echo, or once the line is quiet.
struct HeldBlock {
    int block = -1;  // none
    int attempts = 0;
    std::uint8_t checksum = 0;             // the byte that makes header and data sum to 0 mod 256
    std::vector<std::uint8_t> after;       // what followed its 64th byte
    std::array<std::uint8_t, 3> header{};  // its reply header, as it came
    bool cleanStart = false;               // nothing was passed over around its echo and header
};

struct SweepState {
    ReplyEnding ending = ReplyEnding::Unknown;
    // The data bytes of the attempt being read, and the most of any failed
    // attempt at this block: a sweep that stops keeps and shows those.
    std::vector<std::uint8_t> attempt;
    std::vector<std::uint8_t> best;
    // A shifted block of an ECM that sends no checksum can end in a byte that
    // looks like one: the first checksum seen is trusted only when a second
    // read of the block ends the same way.
    bool checksumSeen = false;
    bool afterFailure = false;
    HeldBlock held;
    int blocksKept = 0;
};

// The held block judged by what followed it.
BlockResult judgeHeld(SweepState& sweep) {
    const std::vector<std::uint8_t>& after = sweep.held.after;
    const bool nothing = after.empty();
    const bool checksum = after.size() == 1 && after[0] == sweep.held.checksum;
    if (!nothing && !checksum) {
        return after.size() == 1 ? BlockResult::ChecksumWrong : BlockResult::BytesAfterReply;
    }
    switch (sweep.ending) {
        case ReplyEnding::Unknown:
            if (nothing) {
                sweep.ending = ReplyEnding::Nothing;
                return BlockResult::Read;
            }
            if (!sweep.checksumSeen) {
                sweep.checksumSeen = true;
                return BlockResult::ReadAgainToLearn;
            }
            sweep.ending = ReplyEnding::Checksum;
            return BlockResult::Read;
        case ReplyEnding::Nothing:
            return nothing ? BlockResult::Read : BlockResult::BytesAfterReply;
        case ReplyEnding::Checksum:
            return checksum ? BlockResult::Read : BlockResult::NoChecksum;
    }
    return BlockResult::Read;
}

// The bytes before the request: after a failure, until the line has been
// silent for a whole wait limit; while it is not known whether a checksum
// follows a block, until a few checks were silent; otherwise (the block's
// checksum, if it sends one, was read with it) only those already there, so
// the request goes out at once and anything more shows ahead of its echo.
// They followed the held block, if any.
void prepareLine(LinkIo& io, SweepState& sweep) {
    std::vector<std::uint8_t>* after = sweep.held.block >= 0 ? &sweep.held.after : nullptr;
    if (sweep.afterFailure) {
        awaitQuietLine(io, static_cast<int>(io.waitLimit), after);
    } else if (sweep.ending == ReplyEnding::Unknown) {
        awaitQuietLine(io, kQuietChecks, after);
    } else {
        // Each look is a check, so the keys are read as in any wait.
        for (int taken = 0; static_cast<float>(taken) < io.waitLimit; ++taken) {
            if (io.beforeCheck) io.beforeCheck();
            if (!io.port.bytesWaiting()) break;
            const std::uint8_t byte = io.port.readByte();
            if (after != nullptr) after->push_back(byte);
        }
    }
}

// Rows 12 to 18 hold one attempt's data bytes: emptied for each, so the
// screen never shows bytes of two attempts, or of two blocks, at once.
void clearDataRows(ConsoleText& screen) {
    for (int row = 12; row <= 18; ++row) {
        screen.moveCursor(row, 1);
        screen.writeText(std::string(kColumns, ' '));
    }
}

// Sends block b's request and reads its echo and the reply header, each byte
// shown on row 10 as it comes; what was passed over on the way followed the
// held block. False when they did not come.
bool askAndReadEchoAndHeader(LinkIo& io, LinkBuffers& link, ConsoleText& screen, int block,
                             WaitBudget& checks, SweepState& sweep) {
    interByteDelay(io);
    const std::array<std::uint8_t, 6> request = memoryReadRequest(block);
    // The echo, the header and the data: the port may wake once for them all.
    io.port.expectBytes(kReplyBytes);
    startReplyWatch(link.echo, request, link.memoryReadHeader);
    std::array<int, request.size()> statuses{};
    sendRequest(io, request, statuses);
    // The request is out, and its reply takes 90 ms: what the callback shows
    // of the screen now is the block before, whole, under its own progress
    // line, and only then is this block's progress line written.
    if (io.afterRequest) io.afterRequest();
    showProgress(screen, block);
    clearDataRows(screen);
    screen.moveCursor(10, 2);
    bool whole = false;
    bool silence = false;
    while (!whole && link.echo.passedOver.size() <= kMaxBytesPassedOver) {
        std::uint8_t byte = 0;
        if (!awaitByte(io, checks, false, byte)) {
            silence = true;
            break;
        }
        screen.writeText(hexText(byte) + " ");
        whole = takeEchoByte(link.echo, byte);
    }
    if (!whole && !silence) {
        // A header broken on the line costs this block, not the one before.
        echoSearchGivenUp(link.echo);
        if (link.echo.echoWhole) noteHeaderMissed(link.memoryReadHeader);
    }
    if (sweep.held.block >= 0) {
        // Bytes after the echo followed the held block when the header or
        // silence came after them; a run of them that never reaches the
        // header is this request's wrong reply, and must not cost the block
        // before it.
        const std::vector<std::uint8_t>& over = link.echo.passedOver;
        const std::size_t theirs =
            whole || silence || !link.echo.echoWhole ? over.size() : link.echo.passedOverBeforeEcho;
        sweep.held.after.insert(sweep.held.after.end(), over.begin(),
                                over.begin() + static_cast<std::ptrdiff_t>(theirs));
    }
    if (!whole) return false;
    std::copy(request.begin(), request.end(), link.responseHeader.begin() + 1);
    std::copy(link.echo.header.begin(), link.echo.header.end(), link.responseHeader.begin() + 7);
    return true;
}

// The 64 data bytes, each shown as it comes, to the sink; `dataSum` is their sum.
BlockResult readData(LinkIo& io, ConsoleText& screen, int block, WaitBudget& checks,
                     const DumpSink& sink, int& dataSum) {
    dataSum = 0;
    screen.writeText("", true);
    screen.writeText("", true);
    for (int k = 1; k <= kBlockBytes; ++k) {
        std::uint8_t byte = 0;
        if (!awaitByte(io, checks, false, byte)) return BlockResult::ReplyStopped;
        screen.writeText(
            formatFields("##:###  ", {static_cast<double>(k), static_cast<double>(byte)}));
        sink.byteRead(block * kBlockBytes + k - 1, byte);
        dataSum += byte;
    }
    return BlockResult::Read;
}

// The byte that would make the reply header and the data sum to 0 mod 256.
std::uint8_t blockChecksum(const std::array<std::uint8_t, 3>& header, int dataSum) {
    const int sum = header[0] + header[1] + header[2] + dataSum;
    return static_cast<std::uint8_t>((256 - sum % 256) % 256);
}

// Why the echo and header did not come: nothing more came, or something else.
BlockResult startFailure(const EchoWatch& echo) {
    return echo.passedOver.empty() ? BlockResult::NoAnswer : BlockResult::NotThisReply;
}

enum class Settled { Kept, AskAgain, SweepEnds };

// The held block kept (its header counts towards `known`), or dropped to be
// asked for again (`block` and `attempts` are then its own), or the sweep
// ends (`end` says why).
Settled settleHeld(SweepState& sweep, const DumpSink& sink, int& block, int& attempts,
                   SweepEnd& end, ReplyHeader& known) {
    const BlockResult judged = judgeHeld(sweep);
    if (judged == BlockResult::Read) {
        noteGoodReply(known, sweep.held.header, sweep.held.cleanStart);
        sweep.held = HeldBlock{};
        if (end.kept = sink.keepBytes(); !end.kept) {
            return Settled::SweepEnds;
        }
        sweep.blocksKept += 1;
        return Settled::Kept;
    }
    sink.dropBytes();
    block = sweep.held.block;
    attempts = sweep.held.attempts;
    sweep.held = HeldBlock{};
    // The next request's reply is on its way: the line must fall quiet first.
    sweep.afterFailure = true;
    if (judged != BlockResult::ReadAgainToLearn && attempts >= kBlockAttempts) {
        end.failure = reasonText(judged);
        return Settled::SweepEnds;
    }
    return Settled::AskAgain;
}

// The first checksum seen after a block is confirmed by reading that block
// again, and the line, quiet since, already shows it: the block is asked for
// again at once, before any other request, so no reply is on its way and
// none needs waiting out. That read does not count as an attempt.
void readAgainToLearnAtOnce(SweepState& sweep, const DumpSink& sink, int& block, int& attempts) {
    const HeldBlock& held = sweep.held;
    if (held.block < 0 || sweep.ending != ReplyEnding::Unknown || sweep.checksumSeen) return;
    if (held.after.size() != 1 || held.after[0] != held.checksum) return;
    sweep.checksumSeen = true;
    sink.dropBytes();
    block = held.block;
    attempts = held.attempts - 1;
    sweep.held = HeldBlock{};
}

// A block's data bytes as read: their sum, and what came after them.
struct BlockRead {
    BlockResult result = BlockResult::Read;
    int dataSum = 0;
    std::vector<std::uint8_t> after;
};

// The 64 data bytes, and where this ECM is known to end each block with its
// checksum, that byte too, within the block's wait: the next request need
// not wait for it, and it is judged with whatever else follows.
BlockRead readBlock(LinkIo& io, ConsoleText& screen, int block, WaitBudget& checks,
                    const SweepState& sweep, const DumpSink& sink) {
    BlockRead read;
    read.result = readData(io, screen, block, checks, sink, read.dataSum);
    if (read.result != BlockResult::Read || sweep.ending != ReplyEnding::Checksum) return read;
    std::uint8_t byte = 0;
    if (!awaitByte(io, checks, false, byte)) {
        read.result = BlockResult::NoChecksum;
        return read;
    }
    read.after.push_back(byte);
    return read;
}

// A block that ran out: the attempt with the most bytes stays, in the file
// and on the screen alike.
Status keepBestAttempt(ConsoleText& screen, int block, const SweepState& sweep,
                       const DumpSink& sink) {
    if (sweep.best.size() > sweep.attempt.size()) {
        sink.dropBytes();
        clearDataRows(screen);
        screen.moveCursor(12, 1);
        for (std::size_t i = 0; i < sweep.best.size(); ++i) {
            const int k = static_cast<int>(i) + 1;
            screen.writeText(formatFields(
                "##:###  ", {static_cast<double>(k), static_cast<double>(sweep.best[i])}));
            sink.byteRead(block * kBlockBytes + k - 1, sweep.best[i]);
        }
    }
    return sink.keepBytes();
}

// The caller's sink, with each attempt's bytes kept in `sweep` on their way.
DumpSink seenOnTheWay(SweepState& sweep, const DumpSink& sink) {
    return DumpSink{
        .byteRead =
            [&sweep, &sink](int address, std::uint8_t byte) {
                sweep.attempt.push_back(byte);
                sink.byteRead(address, byte);
            },
        .keepBytes = sink.keepBytes,
        .dropBytes = sink.dropBytes,
    };
}

// A block read whole, held until the line shows how its reply ended.
void holdBlock(SweepState& sweep, const EchoWatch& echo, int block, int attempts, int dataSum,
               std::vector<std::uint8_t> after) {
    sweep.held = HeldBlock{.block = block,
                           .attempts = attempts,
                           .checksum = blockChecksum(echo.header, dataSum),
                           .after = std::move(after),
                           .header = echo.header,
                           .cleanStart = echo.passedOver.empty()};
    sweep.best.clear();
}

SweepEnd endOf(const SweepState& sweep, SweepEnd end) {
    end.blocksRead = sweep.blocksKept;
    end.checked = sweep.ending == ReplyEnding::Checksum;
    return end;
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

SweepEnd sweepMemory(LinkIo& io, LinkBuffers& link, ConsoleText& screen, const DumpSink& sink) {
    SweepState sweep;
    SweepEnd end;
    const DumpSink seen = seenOnTheWay(sweep, sink);
    int block = 0;
    int attempts = 0;
    while (block < kBlocks) {
        prepareLine(io, sweep);
        readAgainToLearnAtOnce(sweep, sink, block, attempts);
        attempts += 1;
        WaitBudget checks;
        const bool replyStarted = askAndReadEchoAndHeader(io, link, screen, block, checks, sweep);
        // The block before is judged before any of this one's bytes are taken;
        // when it is asked for again, this request's reply is left unread.
        if (sweep.held.block >= 0) {
            const Settled settled =
                settleHeld(sweep, sink, block, attempts, end, link.memoryReadHeader);
            if (settled == Settled::SweepEnds) return endOf(sweep, end);
            if (settled == Settled::AskAgain) continue;
        }
        sweep.attempt.clear();
        BlockRead read =
            replyStarted ? readBlock(io, screen, block, checks, sweep, seen)
                         : BlockRead{.result = startFailure(link.echo), .dataSum = 0, .after = {}};
        const BlockResult result = read.result;
        // A block read after a failure leaves the long wait to the next block:
        // an earlier attempt's reply may still be on its way.
        sweep.afterFailure = attempts > 1 || result != BlockResult::Read;
        if (result == BlockResult::Read) {
            holdBlock(sweep, link.echo, block, attempts, read.dataSum, std::move(read.after));
            block += 1;
            attempts = 0;
        } else if (attempts >= kBlockAttempts) {
            end.failure = reasonText(result);
            end.kept = keepBestAttempt(screen, block, sweep, sink);
            return endOf(sweep, end);
        } else {
            if (sweep.attempt.size() > sweep.best.size()) sweep.best = sweep.attempt;
            sink.dropBytes();
        }
        // The last block: the line after it tells how its reply ended.
        if (block == kBlocks && sweep.held.block >= 0) {
            awaitQuietLine(io, kQuietChecksAfterLastBlock, &sweep.held.after);
            if (settleHeld(sweep, sink, block, attempts, end, link.memoryReadHeader) ==
                Settled::SweepEnds) {
                return endOf(sweep, end);
            }
        }
    }
    return endOf(sweep, end);
}

}  // namespace ecm
