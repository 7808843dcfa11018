#include "app/memory_dump.h"

#include <string>

#include "app/context.h"
#include "app/ecm_link.h"
#include "app/key_command.h"
#include "app/program_end.h"
#include "link/memory_sweep.h"
#include "screen/number_text.h"

namespace ecm {

namespace {

// One dump line: address in hex, the byte as two hex digits, the byte in decimal.
std::string dumpLine(int address, std::uint8_t byte) {
    std::string hex = hexText(byte);
    if (hex.size() < 2) hex.insert(0, "0");
    return hexText(address) + "," + hex + "," + formatFields("###", {static_cast<double>(byte)}) +
           std::string(kFileLineEnd);
}

// A block's 64 lines in one write: one system call, not 64. A write that fails
// leaves the file at the end of the block before.
void appendBlock(Context& ctx, int block, const MemoryBlock& data) {
    std::string lines;
    for (int k = 0; k < kMemoryBlockBytes; ++k) {
        lines += dumpLine(block * kMemoryBlockBytes + k, data[static_cast<std::size_t>(k)]);
    }
    std::string reason;
    if (!ctx.dumpFile->append(lines, reason))
        throw FatalError("cannot write the memory dump: " + reason);
    ctx.dumpLines += kMemoryBlockBytes;
}

void closeDump(Context& ctx) {
    std::string reason;
    const bool closed = ctx.dumpFile->close(reason);
    ctx.dumpFile.reset();
    if (!closed) throw FatalError("cannot complete the memory dump: " + reason);
}

}  // namespace

void closeAbandonedDump(Context& ctx) {
    if (!ctx.dumpFile) return;
    std::string reason;
    ctx.dumpFile->close(reason);
    ctx.dumpFile.reset();
}

void dumpMemory(Context& ctx) {
    const std::string fileName(ctx.settings.dumpFileName);
    std::string reason;
    ctx.dumpFile = ctx.platform.files.create(fileName, reason);
    if (!ctx.dumpFile) throw FatalError("cannot create the memory dump: " + reason);
    ctx.dumpMade = true;
    ctx.dumpLines = 0;

    ctx.state.dumpOutcome.clear();
    // The terminal shows each block whole, under its own progress line, once
    // it is in: once a block, between blocks, and never while its bytes come
    // (they come at once on a line that wakes the program once per reply, and
    // a frame then would show the new progress line over the last block).
    LinkIo io = linkIo(ctx);
    io.beforeCheck = [&ctx] { readKeyCommandWithoutPresent(ctx); };
    io.beforeRequest = [&ctx] { readKeyCommand(ctx); };
    const SweepEnd end =
        sweepMemory(io, ctx.link, ctx.screen,
                    [&ctx](int block, const MemoryBlock& data) { appendBlock(ctx, block, data); });
    // The whole blocks so far stay in the file.
    closeDump(ctx);
    if (!end.failure.empty()) {
        ctx.state.dumpOutcome = sweepStatusLine(
            "Stopped at block " + std::to_string(end.blocksRead + 1) + " of 1024: " + end.failure +
            "; " + std::to_string(end.blocksRead * kMemoryBlockBytes) + " lines in " + fileName);
        ctx.screen.moveCursor(8, 2);
        ctx.screen.writeText(ctx.state.dumpOutcome);
        return;
    }
    ctx.screen.clearScreen();
    ctx.state.dumpOutcome =
        sweepStatusLine("Dump complete: " + std::to_string(kMemoryBlocks * kMemoryBlockBytes) +
                        " lines in " + fileName);
}

}  // namespace ecm
