// The headless logger: no terminal, no prompt and no keys. It polls the ECM
// as the main loop does (the same requests, waits and judgement of a frame)
// and writes one data log per drive into a folder, named by the drive's start:
// a drive begins with the first good packet after the ECM was silent (the
// ignition on) and ends once the ECM has been silent for a set time (the
// ignition off), and its file is then closed complete. Logging is on from the
// first packet; link errors within a drive lose nothing and end nothing. What
// the user must know (a drive begun or ended, the port lost or back, and what
// to do about it) is told one line at a time, for the journal; a stop signal
// ends the run as a quit does, with the open drive completed.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/startup.h"

namespace ecm {

struct Context;

struct DriveSettings {
    std::string folder;  // where the drives go: the entry point has seen that it is there
    double endSilenceSeconds = 10;  // a silent ECM for this long ends a drive
};

// The logger's own state beside the run's Context.
struct DriveRun {
    DriveSettings settings;
    std::function<void(const std::string&)> tell;  // one line, without its line end
    std::optional<double> lastHeard;  // clock reading of the last poll the ECM answered
    long drives = 0;                  // drives begun in this run
    std::string portTold;             // the port's notice as last told
    std::string degradedTold;         // what the port does less well, as last told
};

// Start-up without the prompt: run state, definitions, the serial port.
void startDriveLogger(Context& ctx, DriveRun& run);
// One poll, and what it means for the drive: begun, a row, ended.
void driveLoggerPass(Context& ctx, DriveRun& run);
// startDriveLogger and the passes until a stop signal or a failure, then the
// open drive completed and everything closed, as runToEnd does.
RunEnd runDriveLogger(Context& ctx, DriveRun& run);

}  // namespace ecm
