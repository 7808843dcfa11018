// The simulator's I/O loop on Linux: wait in ppoll() for a received byte, a
// stop signal (through a signalfd) or the deadline of the next byte to send,
// then hand bytes to the core and write out what is due. All timing comes
// from CLOCK_MONOTONIC; the arithmetic lives in the core and the pacer.
#pragma once

#include <cstdint>
#include <string>

#include "posix_line.h"
#include "sim_core.h"
#include "stats_writer.h"

namespace ecm::sim {

struct RunSettings {
    std::uint64_t polls = 0;  // 0: until a stop signal
};

std::int64_t monotonicNs();

// Blocks SIGINT, SIGTERM and SIGHUP and returns a signalfd that reports them,
// or -1 with `error` set. Call before opening anything that needs cleaning up.
int openStopSignals(std::string& error);
bool closeStopSignals(int signalFd, std::string& error);

// Runs until a stop signal or until `polls` requests were handled and sent,
// handing the figures to `stats` at the start and after each exchange.
// False with `error` set when the line failed.
bool runSimulator(SimCore& core, const Line& line, const RunSettings& settings, int signalFd,
                  StatsWriter& stats, std::string& error);

}  // namespace ecm::sim
