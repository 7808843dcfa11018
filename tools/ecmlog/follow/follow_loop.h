// follow's loop: take what the log gained, turn its whole rows into state,
// hand the new rows on (to the live page, where one is served), draw, and
// wait a tenth of a second for a key; until Q or a stop signal. The file, the
// screen and the clock are seams, so the loop runs in tests with fakes.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "follow/follow_screen.h"
#include "follow/follow_window.h"
#include "platform/failure.h"

namespace ecm::ecmlog {

// What the log gained since the last look.
struct LogChunk {
    bool missing = false;   // no file at the name (yet, or between two drives)
    bool replaced = false;  // another file than before: the bytes are its from the start
    WriterLock writer = WriterLock::Unknown;  // the writer's lock on the file read
    bool folder = false;  // a folder of drives is followed: `drive` is its newest
    std::string drive;
    std::string bytes;
};

class FollowSource {
  public:
    virtual ~FollowSource() = default;
    virtual Result<LogChunk> read() = 0;
};

class FollowDisplay {
  public:
    virtual ~FollowDisplay() = default;
    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual void show(const std::vector<std::string>& lines) = 0;
    // A key (kKey... for the arrows), or -1 after `seconds` without one.
    virtual int waitForKey(double seconds) = 0;
    // A signal asked the program to end.
    virtual bool stopRequested() const = 0;
};

struct FollowSeams {
    FollowSource& source;
    FollowDisplay& display;
    std::function<double()> now;  // seconds, steady
    // Each pass's events, after the state took them (the live page's feed).
    std::function<void(const FollowState&, const std::vector<FollowEvent>&)> onEvents;
};

inline constexpr double kFollowTick = 0.1;  // seconds between looks at the log
// The screen is drawn again when something changed, but at most this often
// (so a row is on it within a quarter second, at a small cost), and at least
// once a second for the clock's sake (how long the log has been still).
inline constexpr double kLeastRedraw = 0.2, kMostRedraw = 1.0;

// The columns named on the command line, found in each drive's heading;
// empty for the defaults. Ends on Q or a stop signal; a failure of the log's
// reading ends it too.
Status runFollow(const FollowSeams& seams, FollowView view,
                 const std::vector<std::string>& columnNames);

// The drive's channels for `names` (each a derived value's name, any case),
// or the problem naming the first unknown one and the names there are.
Result<std::vector<int>> channelsNamed(const FollowState& state,
                                       const std::vector<std::string>& names);

}  // namespace ecm::ecmlog
