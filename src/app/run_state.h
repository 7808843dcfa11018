// The one record of everything that changes while the program runs. Every
// number is single precision, the counts included; times are clock readings.
#pragma once

#include <string>

#include "link/link_error.h"
#include "screen/colour_roles.h"

namespace ecm {

enum class Phase { LinkTest = 0, Running = 1 };

struct RunState {
    Phase phase = Phase::LinkTest;
    int page = 1;
    float loggingOn = 0;
    std::string logStateText = "OFF";
    int logStateColour = colour::kLogOff;
    std::string commandKey;  // the last remembered key nobody has acted on, or empty
    float lastPollTime = 0;
    float pollCount = 0;
    LinkError lastError = LinkError::Good;
    float errorCount = 0;
    float goodPacketCount = 0;
    float rateWindowStart = 0;
    float packetRate = 0;
    float startTime = 0;
    std::string logFileName;
    std::string keptDrive;  // where an old log's drive under logFileName was kept; empty if none
    float passesPerSecond = 0;
    float delayLoopCount = 0;
    float exchangeCount = 0;  // presses of 1 on the link-test screen, shown with each exchange
    std::string portNotice;   // while running: a port that is lost or came back, shown on row 2
    // While running: a line whose bytes after each reply cannot be judged,
    // shown on row 2 when the port has no news.
    std::string lineNotice;
    bool portNoticeShown = false;  // row 2 holds a notice that must be emptied when it ends
    std::string dumpOutcome;       // how the last memory sweep ended, as row 8 of page 5 shows it
    std::string dumpNote;          // and what the user should know of it, for row 9; may be empty
};

}  // namespace ecm
