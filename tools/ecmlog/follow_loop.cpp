/*
 * Follows a log on a display until a stop is requested, the quit key comes, a read fails or a
 * named column is not in the log. Each pass reads a chunk, turns it into events, applies these to
 * the follow state and redraws from that state if a draw is due. The wait for a key ends the pass
 * and paces the loop. Reader, state and view live across passes; the log, clock and display are
 * reached through the seams.
 */
#include "follow_loop.h"

#include "follow_rows.h"

namespace ecm::ecmlog {

// The channels come back in the order of the names; the first unknown name fails the whole list.
Result<std::vector<int>> channelsNamed(const FollowState& state,
                                       const std::vector<std::string>& names) {
    std::vector<int> channels;
    for (const std::string& name : names) {
        const int channel = columnByName(state, name);
        if (channel < 0) {
            std::string known;
            for (const ColumnName& column : state.columns)
                known += (known.empty() ? "" : ", ") + column.name;
            return Failure{"the log has no column \"" + name + "\"; its columns are " + known};
        }
        channels.push_back(channel);
    }
    return channels;
}

Status runFollow(const FollowSeams& seams, FollowView view,
                 const std::vector<std::string>& columnNames) {
    RowReader reader;
    FollowState state;
    if (view.channels.empty()) view.channels = defaultFollowChannels();
    bool changed = true;
    double drawnAt = 0;
    int drawnWidth = 0, drawnHeight = 0;
    while (!seams.display.stopRequested()) {
        // 1. What the log gained, whole rows only.
        Result<LogChunk> chunk = seams.source.read();
        if (!chunk) return chunk.status();
        const double now = seams.now();
        if (chunk->replaced) {
            // The restart has to come before this chunk's bytes are fed to the reader.
            reader.restart();
            state.notice = "the log was replaced: started over";
            state.noticeAt = now;
        }
        if (chunk->missing && state.notice.empty()) {
            state.notice = "no log at " + view.logName + " yet: waiting for it";
            state.noticeAt = now;
        }
        const std::vector<FollowEvent> events = reader.feed(chunk->bytes);
        applyEvents(state, events, now);
        // 2. A new drive's heading: the named columns in it.
        for (const FollowEvent& event : events) {
            if (event.kind != FollowEvent::Kind::NewDrive || columnNames.empty()) continue;
            Result<std::vector<int>> named = channelsNamed(state, columnNames);
            if (!named) return named.status();
            view.channels = *named;
            // The old selection may lie past the end of the new list.
            view.selected = 0;
        }
        if (seams.onEvents) seams.onEvents(state, events);
        // 3. Draw what changed, then wait a tick for a key.
        const int width = seams.display.width(), height = seams.display.height();
        changed = changed || !events.empty() || chunk->replaced || width != drawnWidth ||
                  height != drawnHeight;
        const bool firstDraw = drawnWidth == 0;
        const double sinceDrawn = now - drawnAt;
        // Changes wait until kLeastRedraw has passed since the last draw; after kMostRedraw the
        // screen is drawn even without a change, since it also depends on the time.
        if (firstDraw || (changed && sinceDrawn >= kLeastRedraw) || sinceDrawn >= kMostRedraw) {
            seams.display.show(followScreen(state, view, now, width, height));
            drawnAt = now;
            drawnWidth = width;
            drawnHeight = height;
            changed = false;
        }
        const int key = seams.display.waitForKey(kFollowTick);
        if (key < 0) continue;
        const KeyOutcome outcome = applyKey(view, key);
        if (outcome == KeyOutcome::Quit) break;
        if (outcome == KeyOutcome::Changed) {
            changed = true;
            // With now at zero or more, now - drawnAt then reaches kMostRedraw, so the next pass
            // draws.
            drawnAt = -kMostRedraw;  // a key is answered at once
        }
    }
    return {};
}

}  // namespace ecm::ecmlog
