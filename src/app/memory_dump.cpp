#include "app/memory_dump.h"

#include <string>

#include "app/context.h"
#include "app/ecm_link.h"
#include "app/key_command.h"
#include "app/pending_pass.h"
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

// The lines the sweep has kept so far, in one write: one system call a
// block, not 64. A write that fails leaves the file at its last whole line.
Status writeHeldLines(Context& ctx) {
    if (ctx.dumpLinesHeld.empty()) return {};
    if (Status written = ctx.dumpFile->append(ctx.dumpLinesHeld); !written) return written;
    ctx.dumpLines += ctx.dumpLinesHeldCount;
    ctx.dumpLinesHeld.clear();
    ctx.dumpLinesHeldCount = 0;
    return {};
}

void dropHeldLines(Context& ctx) {
    ctx.dumpLinesHeld.clear();
    ctx.dumpLinesHeldCount = 0;
}

Status closeDump(Context& ctx) {
    Status closed = ctx.dumpFile->close();
    ctx.dumpFile.reset();
    dropHeldLines(ctx);
    return closed;
}

void showOutcome(Context& ctx, const std::string& outcome, const std::string& note = {}) {
    ctx.state.dumpOutcome = sweepStatusLine(outcome);
    ctx.state.dumpNote = note.empty() ? std::string() : sweepStatusLine(note);
}

// How a sweep that did not read every block ended, for row 8.
std::string stopText(const Context& ctx, const SweepEnd& end, const std::string& fileName,
                     const std::string& writeFailure) {
    const std::string where =
        "Stopped at block " + std::to_string(end.blocksRead + 1) + " of 1024: ";
    if (!writeFailure.empty()) return where + writeFailure;  // it names the file
    return where + end.failure + "; " + std::to_string(ctx.dumpLines) + " lines in " + fileName;
}

}  // namespace

Status closeAbandonedDump(Context& ctx) {
    if (!ctx.dumpFile) return {};
    // The bytes already read stay, as the screen shows them; a dump that
    // could not be completed is said, the first failure first.
    const Status written = writeHeldLines(ctx);
    const Status closed = closeDump(ctx);
    const Status& first = written ? closed : written;
    if (first) return {};
    return Failure{"the memory dump could not be completed: " + first.problem(), first.code()};
}

void dumpMemory(Context& ctx) {
    // The sweep's requests take the line: the last poll's frame is judged,
    // and its row written, first.
    settlePendingPass(ctx);
    const std::string fileName(ctx.settings.dumpFileName);
    ctx.state.dumpOutcome.clear();
    ctx.state.dumpNote.clear();
    ctx.screen.moveCursor(9, 2);
    ctx.screen.writeText(sweepStatusLine(""));  // the last sweep's note
    // The dump is an extra: a file that cannot be made is a notice, and
    // polling and logging go on.
    Result<std::unique_ptr<OutputFile>> created = ctx.platform.files.create(fileName);
    ctx.dumpFile = created ? std::move(*created) : nullptr;
    if (!ctx.dumpFile) {
        showOutcome(ctx, "Dump not made: " + created.problem());
        ctx.screen.moveCursor(8, 2);
        ctx.screen.writeText(ctx.state.dumpOutcome);
        return;
    }
    ctx.dumpMade = true;
    ctx.dumpLines = 0;
    dropHeldLines(ctx);

    // The terminal shows each block whole, under its own progress line, once
    // it is in: once a block, between blocks, and never while its bytes come
    // (they come at once on a line that wakes the program once per reply, and
    // a frame then would show the new progress line over the last block).
    LinkIo io = linkIo(ctx);
    io.beforeCheck = [&ctx] { readKeyCommandWithoutPresent(ctx); };
    io.afterRequest = [&ctx] { readKeyCommand(ctx); };
    const DumpSink sink{
        .byteRead =
            [&ctx](int address, std::uint8_t byte) {
                ctx.dumpLinesHeld += dumpLine(address, byte);
                ctx.dumpLinesHeldCount += 1;
            },
        .keepBytes = [&ctx] { return writeHeldLines(ctx); },
        .dropBytes = [&ctx] { dropHeldLines(ctx); },
    };
    const SweepEnd end = sweepMemory(io, ctx.link, ctx.screen, sink);
    const Status closed = closeDump(ctx);
    const std::string writeFailure = !end.kept ? end.kept.problem() : closed.problem();
    if (!end.failure.empty() || !writeFailure.empty()) {
        showOutcome(ctx, stopText(ctx, end, fileName, writeFailure));
        ctx.screen.moveCursor(8, 2);
        ctx.screen.writeText(ctx.state.dumpOutcome);
        return;
    }
    ctx.screen.clearScreen();
    const std::string complete =
        "Dump complete: " + std::to_string(kMemoryBlocks * kMemoryBlockBytes) + " lines in " +
        fileName;
    if (end.checked) {
        showOutcome(ctx, complete + ", every block's checksum right");
    } else {
        showOutcome(ctx, complete,
                    "No checksum from this ECM: a second dump compared with it shows flipped bits");
    }
}

}  // namespace ecm
