// What follow knows of the drive: the samples of the last minutes in a ring
// trimmed by elapsed time (and by count, so a log with odd times cannot grow
// it), the columns' names, whether logging is on, when rows last came and at
// what rate. Pure: events and the clock's reading in, state out.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "follow/follow_rows.h"

namespace ecm::ecmlog {

struct Sample {
    double elapsed = 0;
    std::array<double, kDerivedValues> derived{};
    std::array<std::uint8_t, kFlagBytes> flagBytes{};
    bool afterGap = false;  // logging was off just before it
};

// The longest window the keys offer; the ring keeps this much whatever is shown.
inline constexpr double kLongestWindowSeconds = 10 * 60;
// Far above ecmlink's 11.5 rows a second: the count bound of the ring.
inline constexpr std::size_t kMostSamples = static_cast<std::size_t>(kLongestWindowSeconds * 40);

class SampleWindow {
  public:
    void add(Sample sample);
    // The next sample follows a gap (logging off).
    void markGap() { gapPending_ = true; }
    void clear();
    const std::deque<Sample>& samples() const { return samples_; }

  private:
    std::deque<Sample> samples_;
    bool gapPending_ = false;
};

// Whether the program writing the log still has it open, as the file's lock
// tells: ecmlink holds one on its log from creation to close. Unknown where
// the system does not say (or the source cannot look).
enum class WriterLock { Unknown, Held, Gone };

struct FollowState {
    std::vector<ColumnName> columns;  // derived channels, channel order
    SampleWindow window;
    bool loggingOn = false;
    bool everHadRow = false;
    double lastRowAt = 0;                     // clock seconds
    int drives = 0;                           // headings seen
    bool logMissing = false;                  // no file at the log's name at the last look
    WriterLock writer = WriterLock::Unknown;  // as of the last look
    bool followsFolder = false;               // a folder of drives, its newest followed
    std::string notice;                       // the latest thing worth telling
    double noticeAt = 0;
};

// The log's seconds over which the row rate is counted.
inline constexpr double kRateSeconds = 5;
// After this long without a row, follow says so (and the rate is 0).
inline constexpr double kStillSeconds = 3;

void applyEvents(FollowState& state, const std::vector<FollowEvent>& events, double now);
// Rows a second over the last kRateSeconds of the log's own time (so a log
// read from its start counts as it was written); 0 while logging is off or
// the log is still.
double rowRate(const FollowState& state, double now);
// The derived channel (kFirstDerived...) whose name is `name`, ignoring case;
// -1 for none.
int columnByName(const FollowState& state, const std::string& name);

}  // namespace ecm::ecmlog
