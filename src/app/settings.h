// The fixed operating values: there is no configuration file and there are no
// command-line options. Times are seconds of the time-of-day clock; numbers are
// single precision, as the run state's are.
#pragma once

#include <cstddef>
#include <string_view>

#include "screen/colour_roles.h"

namespace ecm {

struct Settings {
    float pollInterval = -0.22f;  // negative: a poll is due on every pass
    float logInterval = -0.22f;   // negative: every good packet gives a row
    float waitLimit = 200;  // checks of the receive buffer per byte (poll) or per block (sweep)
    float calibrationPeriod = 2;
    float interByteDelay = 0;  // milliseconds between request bytes
    float rateWindow = 3;
    bool writeRawAndFlagColumns = true;
    std::string_view definitionFileName = "ecmdata.csv";
    std::string_view defaultLogFileName = "ECMLOG.CSV";
    std::string_view dumpFileName = "dump.txt";
    // A definition file is a few kilobytes; a larger one is refused unread.
    std::size_t longestDefinitionFile = 1 << 20;
    int pageCount = 8;
    int logOffColour = colour::kLogOff;
    int logOnColour = colour::kLogOn;
    int exitColour = colour::kExit;
};

}  // namespace ecm
