// The command line of the headless logger, `ecmlink --log-drives DIR
// [--end-silence SECONDS]`, and the look at its folder before anything is
// opened: a folder that is not there or cannot be written to ends the program
// at once with the reason, not at the first drive.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/failure.h"

namespace ecm::posix {

inline constexpr double kDefaultEndSilence = 10;  // seconds
inline constexpr double kLongestEndSilence = 3600;

struct DriveOptions {
    std::string folder;
    double endSilenceSeconds = kDefaultEndSilence;
};

// Whether the arguments (without the program's name) ask for the logger.
bool asksForDriveLogger(std::span<const std::string_view> args);
// "--log-drives DIR" and "--end-silence S" (or with "="), once each, in any
// order; S is seconds from 1 to 3600 with at most one decimal point. A
// failure says what is wrong.
Status parseDriveOptions(std::span<const std::string_view> args, DriveOptions& options);
// The folder is there, is a folder, and this user may make files in it.
Status checkDriveFolder(const std::string& folder);

}  // namespace ecm::posix
