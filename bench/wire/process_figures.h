// What a running process has cost so far, read from outside it: CPU time
// (the kernel's per-process CPU clock, to the nanosecond, with the clock ticks
// of /proc/PID/stat beside it) and context switches of all its threads, which
// is how often it was put to sleep or taken off the core.
#pragma once

#include <sys/types.h>

namespace ecm::bench {

struct ProcessFigures {
    double wallSeconds = 0;    // steady clock of this process, when sampled
    double cpuSeconds = 0;     // user + system time, all threads
    long cpuTicks = 0;         // utime + stime of /proc/PID/stat
    long contextSwitches = 0;  // voluntary + nonvoluntary, summed over /proc/PID/task/*
};

// Throws std::runtime_error when the process cannot be read (it has ended).
ProcessFigures sampleProcess(pid_t pid);

// Clock ticks a second, for turning cpuTicks into seconds.
long clockTicksPerSecond();

}  // namespace ecm::bench
