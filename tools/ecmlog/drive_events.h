// The moments a tuner looks for on the time axis: the loop closing and
// opening, power enrichment and fuel cut starting and ending (from the status
// byte), a malfunction byte gaining a bit (named by the log's heading), and the
// gaps: logging switched off, and a link that stalled within a logging period.
// Read from the raw bytes of each row, so a log without them has only the gaps.
// Pure.
#pragma once

#include <string>
#include <vector>

#include "drive_log.h"

namespace ecm::ecmlog {

enum class EventKind { LoopClosed, LoopOpened, PowerEnrichment, FuelCut, Malfunction, Gap };

struct DriveEvent {
    double elapsed = 0;  // seconds, as the rows have them
    double until = 0;    // the end of a span (enrichment, fuel cut, gap); elapsed for a moment
    EventKind kind = EventKind::Gap;
    std::string text;  // a sentence's worth, from the log's own names
};

// Two rows of one logging period further apart than this: the link stalled.
inline constexpr double kStallSeconds = 1.0;

// In time order.
std::vector<DriveEvent> driveEvents(const DriveLog& log);

// "loop-closed", "power-enrichment", ...: the page's and the tests' name of a kind.
const char* eventKindName(EventKind kind);

}  // namespace ecm::ecmlog
