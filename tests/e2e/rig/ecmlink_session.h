// ecmlink's own texts on the way from start-up to the pages, and the steps
// that take a running ecmlink there: the log file prompt answered, the
// link-test screen, key 2 and page 1. Each step waits (bounded) for the screen
// and says whether it came; the caller reports a failure its own way.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "rig/terminal.h"

namespace ecm::e2e {

inline const std::string kLogFilePrompt = "Data-Log Filename (C/R='ECMLOG.CSV'): ";
// Rows 1 to 5 of the link-test screen.
inline const std::vector<std::string> kLinkTestInstructions = {
    "This program is intended for use with a Max-232 circuit on COM 1 going",
    "to 86-89 GM TPI MAF ALDL pin E or M (data) with common ground on pin A.",
    "Ensure that 10kohm resistor is across pins A and B.",
    "Keep pressing 1 until a nice 63-byte data packet appears each time you",
    "press 1, then press 2 to enter program:",
};
inline const std::string kExitMessage = "Program Exit Selected...";

// Row 1 of page `page` (1 to 8), all 80 columns.
std::string pageHeader(int page);

// Row 1 starts with the log file prompt.
bool promptShown(const Terminal& app);
// Rows 1 to 5 hold the instructions and nothing else, as far as the terminal
// is wide (a narrower one shows the top-left part).
bool linkTestShown(const Terminal& app);
// Row 1 is the page's header, as far as the terminal is wide.
bool pageShown(const Terminal& app, int page);

// Waits for the prompt, types `answer` and Enter, waits for the link-test
// screen. Each wait is bounded by `timeout`.
bool answerPrompt(Terminal& app, std::string_view answer = "",
                  std::chrono::milliseconds timeout = kE2eTimeout);
// Key 2 on the link-test screen; waits for page 1.
bool enterPages(Terminal& app, std::chrono::milliseconds timeout = kE2eTimeout);

}  // namespace ecm::e2e
