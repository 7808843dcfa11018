// `ecmlog compare` and `ecmlog card`: each log read in one pass with the
// command's rules for the fuel correction, the text (or, for compare with
// -o, the page) made by the pure core.
// Exit status 0, or 1 with the trouble told.
#pragma once

#include <string>

#include "cli/log_reading.h"
#include "cli/options.h"

namespace ecm::ecmlog {

int compareCommand(const Command& command, std::string& text, const Complain& complain);
int cardCommand(const Command& command, std::string& text, const Complain& complain);

}  // namespace ecm::ecmlog
