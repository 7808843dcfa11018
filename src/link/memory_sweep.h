// sweepMemory: reads the ECM's whole 64 KiB address space as 1024 blocks of 64
// bytes with the memory-read request, shows its progress on row 8 and each
// block on the screen as it arrives, and hands each data byte to the caller
// as it comes. A block counts only when its echo is the request, its header
// this ECM's (learned from the good blocks, LinkBuffers::memoryReadHeader;
// taken by its place after the echo until then), and what follows its 64
// bytes, up to the next request's echo, is
// nothing or the one byte that is the block's checksum (an ECM that sends one
// sends it after every block); then the caller keeps its bytes. A block that
// fails is dropped and asked for again a few times, so the bytes kept equal
// the ECM's memory or the sweep stops and says why.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "link/link_buffers.h"
#include "link/link_io.h"
#include "platform/failure.h"
#include "screen/console_text.h"

namespace ecm {

inline constexpr int kMemoryBlocks = 1024;
inline constexpr int kMemoryBlockBytes = 64;

// Where the sweep's bytes go. The data bytes of a block come one by one as
// they are read; then the block is kept or dropped. A dropped block is asked
// for again, and its bytes come again from its first address.
struct DumpSink {
    std::function<void(int address, std::uint8_t byte)> byteRead;
    // The bytes handed over since the last keep or drop stand. A Failure when
    // they could not be written: the sweep ends there.
    std::function<Status()> keepBytes;
    std::function<void()> dropBytes;
};

struct SweepEnd {
    int blocksRead = 0;    // whole blocks kept, from block 0
    std::string failure;   // why the next block could not be read; empty when all were
    bool checked = false;  // every block kept came with its checksum, and it was right
    Status kept;           // why the caller could not keep a block's bytes, if it could not
};

// A text for row 8, columns 2 to 79, where the sweep shows its progress and
// the program how it ended: cut or filled to the row, so each covers the one
// before.
std::string sweepStatusLine(std::string text);
// The six request bytes for block b (0-1023).
std::array<std::uint8_t, 6> memoryReadRequest(int block);
SweepEnd sweepMemory(LinkIo& io, LinkBuffers& link, ConsoleText& screen, const DumpSink& sink);

}  // namespace ecm
