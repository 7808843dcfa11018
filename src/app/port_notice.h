// Row 2 of the pages while the port is not open: a frozen page must never
// look like a quiet engine. The text says whether the port was never opened
// or was lost, why, and that ecmlink keeps trying; a long device name is
// shortened in its middle so the reason and the rest always fit the row.
#pragma once

#include <string>

#include "platform/seams.h"

namespace ecm {

// The notice for row 2, at most 80 characters; empty while all is well.
std::string portNoticeText(const PortStatus& port);

}  // namespace ecm
