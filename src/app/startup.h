// The program's run from start to end: start-up (settings and run state,
// the delay-loop calibration, the log file prompt, the log file, the
// definition file, the log heading, the serial port), then the link-test
// screen, then the main loop. It ends only by throwing ProgramEnd (quit) or
// FatalError (a file or screen failure).
#pragma once

#include <string>

namespace ecm {

struct Context;

// Counts passes of an increment and a clock reading for calibrationPeriod
// seconds; leaves rateWindowStart at the first reading. Gives passes per second.
float calibrateDelayLoop(Context& ctx);

// The start-up prompt's line input: typed characters echoed, Backspace
// removes the last one, Enter ends; surrounding blanks are trimmed.
std::string readAnswerLine(Context& ctx);

// Start-up, steps in order, ending with the serial port open.
void startUp(Context& ctx);

// startUp, runLinkTest, runMainLoop.
[[noreturn]] void runProgram(Context& ctx);

// How a run ended: the quit's exit status, or the text of an error report.
struct RunEnd {
    int exitStatus = 1;
    bool quit = false;
    std::string error;  // when it did not end by a quit
};

// What ends every run, once it has stopped as `end` says: closeAll, then
// after a quit the exit message (a quit whose log cannot be completed, or
// whose message cannot be shown, becomes an error report).
RunEnd endRun(Context& ctx, RunEnd end);

// runProgram until it ends, however it ends, then endRun. The entry points then give the terminal
// back and print the summary and any report.
RunEnd runToEnd(Context& ctx);

}  // namespace ecm
