// A folder given where logs are: summary and report read every log in it, in
// the order their drives started (the date and time of each preamble), as a
// board's drive logger leaves them, one file a drive. A file in it that has
// no dated preamble (the definition file, a note) is left out, told.
#pragma once

#include <string>
#include <vector>

#include "cli/log_reading.h"
#include "platform/failure.h"

namespace ecm::ecmlog {

// Each path as given, a folder replaced by its logs in the order they
// started; the Failure of a folder that cannot be listed or holds no log.
Result<std::vector<std::string>> withFoldersOpened(const std::vector<std::string>& paths,
                                                   const Complain& complain);

}  // namespace ecm::ecmlog
