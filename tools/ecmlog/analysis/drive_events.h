// The moments a tuner looks for on the time axis: the loop closing and
// opening, power enrichment and fuel cut starting and ending (from the status
// byte), a malfunction byte gaining a bit (named by the log's heading), and the
// gaps: logging switched off, and a link that stalled within a logging period.
// Read from the raw bytes of each row, so a log without them has only the gaps;
// row by row (DriveEventsBuilder), so a log of any length is read in one pass,
// keeping only the events themselves. Pure.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "read/drive_log.h"
#include "read/engine_bytes.h"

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

// The same, fed the rows as LogReader gives them. The events' texts name the
// flag bits, and which flag byte follows which data byte is known only at the
// end, so the moments are kept and the texts written by finish().
class DriveEventsBuilder {
  public:
    void add(const DriveLog& head, const DriveLog::Row& row, const DriveLog::Row* next);
    std::vector<DriveEvent> finish(const DriveLog& head) const;

  private:
    static constexpr int kMalfunctionBytes = kLastMalfunctionByte - kFirstMalfunctionByte + 1;
    // Slots of follows_: the malfunction bytes in order, then the status byte.
    static constexpr int kStatusSlot = kMalfunctionBytes;
    struct Gained {
        double elapsed;
        std::uint8_t value, gained;
    };
    struct Span {
        double from = 0, until = 0;
    };
    struct Spans {
        bool open = false;
        double from = 0;
        std::vector<Span> spans;
    };
    static void addSpan(const DriveLog::Row& row, const DriveLog::Row* next, std::uint8_t mask,
                        Spans& state);
    int followingFlagByte(int slot, std::array<bool, kFlagBytes>& taken) const;

    std::vector<DriveEvent> gaps_;
    std::size_t rows_ = 0;
    // Each malfunction byte's bits gained, and whether each flag byte has
    // equalled a watched byte on every row with its own bits.
    std::array<std::vector<Gained>, kMalfunctionBytes> gained_;
    std::array<std::uint8_t, kMalfunctionBytes> before_{};
    std::array<std::array<bool, kFlagBytes>, kStatusSlot + 1> follows_{};
    bool ownBitsSeen_ = false;
    bool lastClosed_ = false;
    std::vector<std::pair<double, bool>> loopChanges_;  // at, closed
    Spans enrichment_, fuelCut_;
};

// "loop-closed", "power-enrichment", ...: the page's and the tests' name of a kind.
const char* eventKindName(EventKind kind);

}  // namespace ecm::ecmlog
