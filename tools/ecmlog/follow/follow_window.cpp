/*
 * Folds the events read from the log into the follow state and answers questions about it. Rows
 * become samples in a window ordered by the log's elapsed time, while lastRowAt and noticeAt hold
 * the caller's clock; the two are never compared. A switch-off leaves the samples in place and
 * marks a gap, which the next sample carries and the row rate stops at.
 */
#include "follow/follow_window.h"

#include <algorithm>
#include <cctype>

namespace ecm::ecmlog {

void SampleWindow::add(Sample sample) {
    sample.afterGap = sample.afterGap || gapPending_;
    // One gap marks one sample, the first after it.
    gapPending_ = false;
    // Time went back: a new start within the file; the old samples no longer line up.
    if (!samples_.empty() && sample.elapsed < samples_.back().elapsed) samples_.clear();
    samples_.push_back(sample);
    // The new sample is already in, so front() is valid and the age test stops at it at the
    // latest. A sample at 700 s drops those before 100 s.
    while (samples_.size() > kMostSamples ||
           samples_.front().elapsed < sample.elapsed - kLongestWindowSeconds)
        samples_.pop_front();
}

void SampleWindow::clear() {
    samples_.clear();
    gapPending_ = false;
}

void applyEvents(FollowState& state, const std::vector<FollowEvent>& events, double now) {
    for (const FollowEvent& event : events) {
        switch (event.kind) {
            case FollowEvent::Kind::NewDrive:
                state.columns = event.columns;
                state.window.clear();
                state.loggingOn = false;
                // The first heading is no news; a notice comes from the second on.
                if (++state.drives > 1) {
                    state.notice = "a new drive began in the log: started over";
                    state.noticeAt = now;
                }
                break;
            case FollowEvent::Kind::Row:
                state.window.add(Sample{.elapsed = event.elapsed,
                                        .derived = event.derived,
                                        .flagBytes = event.flagBytes,
                                        .afterGap = false});
                // A heading leaves logging off, so a row itself is what turns it on.
                state.loggingOn = true;
                state.everHadRow = true;
                state.lastRowAt = now;
                break;
            case FollowEvent::Kind::LoggingOff:
                state.loggingOn = false;
                state.window.markGap();
                break;
            case FollowEvent::Kind::BadLine:
                state.notice = "skipped a damaged line: " + event.problem;
                state.noticeAt = now;
                break;
        }
    }
}

double rowRate(const FollowState& state, double now) {
    const auto& samples = state.window.samples();
    if (!state.loggingOn || samples.size() < 2 || now - state.lastRowAt >= kStillSeconds) return 0;
    const double last = samples.back().elapsed;
    std::size_t rows = 1;
    double first = last;
    for (auto at = samples.rbegin() + 1; at != samples.rend() && at->elapsed >= last - kRateSeconds;
         ++at) {
        // at[-1] is the next newer sample; if it follows a gap, the one at `at` lies before the
        // gap.
        if (at[-1].afterGap) break;  // only the rows since logging came on
        first = at->elapsed;
        ++rows;
    }
    // Counts intervals, not rows: 6 rows from 10.0 to 10.5 s give 5 / 0.5 = 10. Equal times give 0
    // instead of a division by zero.
    return rows > 1 && last > first ? static_cast<double>(rows - 1) / (last - first) : 0;
}

int columnByName(const FollowState& state, const std::string& name) {
    const auto lower = [](std::string text) {
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    // Of columns with the same name, the first wins.
    for (std::size_t i = 0; i < state.columns.size(); ++i)
        if (lower(state.columns[i].name) == lower(name)) return kFirstDerived + static_cast<int>(i);
    return -1;
}

}  // namespace ecm::ecmlog
