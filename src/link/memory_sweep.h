// sweepMemory: reads the ECM's whole 64 KiB address space as 1024 blocks of 64
// bytes with the memory-read request, shows its progress on row 8 and each
// block on the screen as it arrives, and hands every whole block to the
// caller (who writes the dump). A block is taken only when its echo is the
// request and its header 80 95 02; one that fails is asked for again a few
// times, so the blocks handed over equal the ECM's memory or the sweep stops
// and says why.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "link/link_buffers.h"
#include "link/link_io.h"
#include "screen/console_text.h"

namespace ecm {

inline constexpr int kMemoryBlocks = 1024;
inline constexpr int kMemoryBlockBytes = 64;

using MemoryBlock = std::array<std::uint8_t, kMemoryBlockBytes>;
// Takes block b (0-1023), read whole; may throw to end the sweep.
using BlockSink = std::function<void(int block, const MemoryBlock& data)>;

struct SweepEnd {
    int blocksRead = 0;   // whole blocks handed over, from block 0
    std::string failure;  // why the next block could not be read; empty when all were
};

// A text for row 8, columns 2 to 79, where the sweep shows its progress and
// the program how it ended: cut or filled to the row, so each covers the one
// before.
std::string sweepStatusLine(std::string text);
// The six request bytes for block b (0-1023).
std::array<std::uint8_t, 6> memoryReadRequest(int block);
SweepEnd sweepMemory(LinkIo& io, LinkBuffers& link, ConsoleText& screen,
                     const BlockSink& takeBlock);

}  // namespace ecm
