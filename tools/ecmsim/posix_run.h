// The simulator's I/O loop on Linux: wait in ppoll() for a received byte, a
// stop signal (through a signalfd) or the deadline of the next byte to send,
// then hand bytes to the core and write out what is due. All timing comes
// from CLOCK_MONOTONIC; the arithmetic lives in the core and the pacer.
#pragma once

#include <cstdint>
#include <string>

#include "platform/failure.h"
#include "posix_line.h"
#include "sim_core.h"
#include "stats_writer.h"

namespace ecm::sim {

struct RunSettings {
    std::uint64_t polls = 0;  // 0: until a stop signal
};

std::int64_t monotonicNs();

// Blocks SIGINT, SIGTERM and SIGHUP and sets `signalFd` to a signalfd that
// reports them. Call before opening anything that needs cleaning up.
Status openStopSignals(int& signalFd);
Status closeStopSignals(int signalFd);

// Runs until a stop signal or until `polls` requests were handled and sent,
// handing the figures to `stats` at the start and after each exchange.
// A failure when the line failed.
Status runSimulator(SimCore& core, const Line& line, const RunSettings& settings, int signalFd,
                    StatsWriter& stats);

}  // namespace ecm::sim
