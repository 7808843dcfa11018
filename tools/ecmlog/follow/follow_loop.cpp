#include "follow/follow_loop.h"

#include "follow/follow_rows.h"

namespace ecm::ecmlog {

Result<std::vector<int>> channelsNamed(const FollowState& state,
                                       const std::vector<std::string>& names) {
    std::vector<int> channels;
    for (const std::string& name : names) {
        const int channel = columnByName(state, name);
        if (channel < 0) {
            std::string problem = "the log has no column \"" + name + "\"; its columns are ";
            for (std::size_t i = 0; i < state.columns.size(); ++i) {
                if (i > 0) problem += ", ";
                problem += state.columns[i].name;
            }
            return Failure{problem};
        }
        channels.push_back(channel);
    }
    return channels;
}

namespace {

// What was last drawn, and whether anything has changed since.
struct Drawn {
    double at = 0;
    int width = 0;
    int height = 0;
    bool changed = true;
};

// A replaced log, or one not there yet, is said on the status line; whether
// it is there and its writer's lock go into the state.
void noteTheFile(FollowState& state, const LogChunk& chunk, const std::string& logName,
                 double now) {
    state.logMissing = chunk.missing;
    state.writer = chunk.writer;
    state.followsFolder = chunk.folder;
    if (chunk.replaced) {
        state.notice = chunk.folder ? "following the newest drive, " + chunk.drive
                                    : "the log was replaced: started over";
        state.noticeAt = now;
    }
    if (chunk.missing && state.notice.empty()) {
        state.notice = chunk.folder ? "no drive in " + logName + " yet: waiting for the engine"
                                    : "no log at " + logName + " yet: waiting for it";
        state.noticeAt = now;
    }
}

// A new drive's heading: the columns named on the command line, in it.
Status takeNamedColumns(const FollowState& state, const std::vector<FollowEvent>& events,
                        const std::vector<std::string>& names, FollowView& view) {
    if (names.empty()) return {};
    for (const FollowEvent& event : events) {
        if (event.kind != FollowEvent::Kind::NewDrive) continue;
        Result<std::vector<int>> named = channelsNamed(state, names);
        if (!named) return named.status();
        view.channels = *named;
        view.selected = 0;
    }
    return {};
}

// The screen again when something changed (at most every kLeastRedraw), and
// at least every kMostRedraw for the clock and the silence texts.
void drawWhenDue(const FollowSeams& seams, const FollowState& state, const FollowView& view,
                 double now, Drawn& drawn) {
    const int width = seams.display.width();
    const int height = seams.display.height();
    drawn.changed = drawn.changed || width != drawn.width || height != drawn.height;
    const bool firstDraw = drawn.width == 0;
    const double sinceDrawn = now - drawn.at;
    if (!firstDraw && !(drawn.changed && sinceDrawn >= kLeastRedraw) && sinceDrawn < kMostRedraw)
        return;
    seams.display.show(followScreen(state, view, now, width, height));
    drawn = Drawn{.at = now, .width = width, .height = height, .changed = false};
}

// A tick's wait for a key, and its answer; false on quit.
bool answerKey(const FollowSeams& seams, FollowView& view, Drawn& drawn) {
    const int key = seams.display.waitForKey(kFollowTick);
    if (key < 0) return true;
    const KeyOutcome outcome = applyKey(view, key);
    if (outcome == KeyOutcome::Quit) return false;
    if (outcome == KeyOutcome::Changed) {
        drawn.changed = true;
        drawn.at = -kMostRedraw;  // a key is answered at once
    }
    return true;
}

}  // namespace

Status runFollow(const FollowSeams& seams, FollowView view,
                 const std::vector<std::string>& columnNames) {
    RowReader reader;
    FollowState state;
    if (view.channels.empty()) view.channels = defaultFollowChannels();
    Drawn drawn;
    while (!seams.display.stopRequested()) {
        // What the log gained, whole rows only.
        Result<LogChunk> chunk = seams.source.read();
        if (!chunk) return chunk.status();
        const double now = seams.now();
        if (chunk->replaced) reader.restart();
        noteTheFile(state, *chunk, view.logName, now);
        const std::vector<FollowEvent> events = reader.feed(chunk->bytes);
        applyEvents(state, events, now);
        if (Status named = takeNamedColumns(state, events, columnNames, view); !named) return named;
        if (seams.onEvents) seams.onEvents(state, events);
        drawn.changed = drawn.changed || !events.empty() || chunk->replaced;
        drawWhenDue(seams, state, view, now, drawn);
        if (!answerKey(seams, view, drawn)) break;
    }
    return {};
}

}  // namespace ecm::ecmlog
