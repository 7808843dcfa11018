// sweepMemory: reads the ECM's whole 64 KiB address space as 1024 blocks of 64
// bytes with the memory-read request, shows each block as it arrives and writes
// one line per byte to "dump.txt". A block is taken only when its echo is the
// request and its header 80 95 02; one that fails is asked for again a few
// times, so the dump equals the ECM's memory or the sweep stops and says where
// (RunState::dumpOutcome, row 8 of page 5).
#pragma once

#include <array>
#include <cstdint>

namespace ecm {

struct Context;

// The six request bytes for block b (0-1023).
std::array<std::uint8_t, 6> memoryReadRequest(int block);
void sweepMemory(Context& ctx);
// Closes the dump of a sweep ended from outside (quit, error report); the lines
// written so far stay. A failure to close changes nothing at that point.
void closeAbandonedDump(Context& ctx);

}  // namespace ecm
