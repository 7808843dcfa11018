#include "link/memory_sweep.h"

#include <string>

#include "app/context.h"
#include "app/key_command.h"
#include "app/program_end.h"
#include "link/byte_wait.h"
#include "screen/number_text.h"

namespace ecm {

namespace {

constexpr int kBlocks = 1024;
constexpr int kBlockBytes = 64;
constexpr int kHeaderBytes = 9;
// Empty checks in a row that show the previous block's reply has ended.
constexpr int kQuietChecks = 2;

// One dump line: address in hex, the byte as two hex digits, the byte in decimal.
std::string dumpLine(int address, std::uint8_t byte) {
    std::string hex = hexText(byte);
    if (hex.size() < 2) hex.insert(0, "0");
    return hexText(address) + "," + hex + "," + formatFields("###", {static_cast<double>(byte)}) +
           std::string(kFileLineEnd);
}

void appendToDump(Context& ctx, const std::string& text) {
    std::string reason;
    if (!ctx.dumpFile->append(text, reason)) throw FatalError("cannot write the memory dump: " + reason);
    ++ctx.dumpLines;
}

void closeDump(Context& ctx) {
    std::string reason;
    const bool closed = ctx.dumpFile->close(reason);
    ctx.dumpFile.reset();
    if (!closed) throw FatalError("cannot complete the memory dump: " + reason);
}

// Bytes the ECM sends after a block's 64 data bytes (a trailing checksum) would
// otherwise be read as the next block's header and shift the rest of the dump.
// Each block starts only once the line has been quiet for a few checks; a line
// that never goes quiet is given up on after the wait limit, as any wait is.
void discardTrailingBytes(Context& ctx) {
    int quiet = 0;
    for (float checks = 0; quiet < kQuietChecks && checks < ctx.settings.waitLimit; checks += 1) {
        if (checkForByte(ctx)) {
            ctx.platform.port.readByte();
            quiet = 0;
        } else {
            ++quiet;
        }
    }
}

// Row 8: which block is being read and how much of the sweep is done, in fixed
// widths so each text covers the one before.
void showProgress(Context& ctx, int block) {
    std::string address = hexText(block * kBlockBytes);
    address.insert(0, 4 - address.size(), '0');
    ctx.screen.moveCursor(8, 2);
    ctx.screen.writeText("Reading " + address +
                         formatFields("  block #### of 1024  ###.#% done",
                                      {static_cast<double>(block + 1), 100.0 * block / kBlocks}));
}

// Reads one block's header and data; false when the wait ran out.
bool readBlock(Context& ctx, int block) {
    ConsoleText& screen = ctx.screen;
    float checks = 0;
    for (int i = 1; i <= kHeaderBytes; ++i) {
        if (!awaitByte(ctx, checks, false, ctx.link.responseHeader[i])) return false;
        screen.writeText(hexText(ctx.link.responseHeader[i]) + " ");
    }
    screen.writeText("", true);
    screen.writeText("", true);
    for (int k = 1; k <= kBlockBytes; ++k) {
        std::uint8_t byte = 0;
        if (!awaitByte(ctx, checks, false, byte)) return false;
        screen.writeText(formatFields("##:###  ", {static_cast<double>(k), static_cast<double>(byte)}));
        appendToDump(ctx, dumpLine(block * kBlockBytes + k - 1, byte));
    }
    return true;
}

}  // namespace

void closeAbandonedDump(Context& ctx) {
    if (!ctx.dumpFile) return;
    std::string reason;
    ctx.dumpFile->close(reason);
    ctx.dumpFile.reset();
}

std::array<std::uint8_t, 6> memoryReadRequest(int block) {
    const int address = block * kBlockBytes;
    const int hi = address / 256;
    const int lo = address % 256;
    const int checksum = (256 - (0x80 + 0x58 + 0x02 + hi + lo) % 256) % 256;
    return {0x80, 0x58, 0x02, static_cast<std::uint8_t>(hi), static_cast<std::uint8_t>(lo),
            static_cast<std::uint8_t>(checksum)};
}

void sweepMemory(Context& ctx) {
    std::string reason;
    ctx.dumpFile = ctx.platform.files.create(std::string(ctx.settings.dumpFileName), reason);
    if (!ctx.dumpFile) throw FatalError("cannot create the memory dump: " + reason);
    ctx.dumpMade = true;
    ctx.dumpLines = 0;

    for (int block = 0; block < kBlocks; ++block) {
        discardTrailingBytes(ctx);
        showProgress(ctx, block);
        ctx.screen.moveCursor(10, 2);
        readKeyCommand(ctx);
        interByteDelay(ctx);
        for (std::uint8_t byte : memoryReadRequest(block)) {
            ctx.platform.port.writeByte(byte);
            interByteDelay(ctx);
        }
        if (!readBlock(ctx, block)) {
            closeDump(ctx);  // the lines so far stay; the partial block stays on screen
            return;
        }
    }
    closeDump(ctx);
    ctx.screen.clearScreen();
}

}  // namespace ecm
