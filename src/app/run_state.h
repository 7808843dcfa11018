// The one record of everything that changes while the program runs. Every
// number is single precision, the counts included; times are clock readings.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "link/link_error.h"
#include "screen/colour_roles.h"

namespace ecm {

enum class Phase { LinkTest = 0, Running = 1 };

// A frame that checked out, held until the line shows it ended where it
// should: the next request's echo follows it, or the line stays quiet. Only
// then do its bytes become the channels, the row and the page.
struct HeldFrame {
    std::array<std::uint8_t, 65> packet{};  // 1-63 data bytes, 64 the checksum
    std::optional<float> logRowTime;        // the row it gives, with its time
    // The line after it is watched: by the next poll, which sees its echo, or
    // by a look at the line when no request follows.
    bool watched = false;
};

// What a pass of the main loop leaves to be done once the next request is on
// its way (finishLastPass).
struct PassRemainder {
    std::optional<HeldFrame> frame;
    std::optional<float> logRowTime;  // the row of the pass's packet, with its time
    bool drawPage = false;
    bool decodeFlagBits = true;  // the bits the next row carries: due before the first
};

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
    float passesPerSecond = 0;
    float delayLoopCount = 0;
    float exchangeCount = 0;  // presses of 1 on the link-test screen, shown with each exchange
    std::string portNotice;   // while running: a port that is lost or came back, shown on row 2
    bool portNoticeShown = false;  // row 2 holds a notice that must be emptied when it ends
    std::string dumpOutcome;       // how the last memory sweep ended, as row 8 of page 5 shows it
    std::string dumpNote;          // and what the user should know of it, for row 9; may be empty
    PassRemainder lastPassLeft;
};

}  // namespace ecm
