// bench_follow_screen: the time follow takes to make one screen (followScreen,
// 80x25, its six default charts, a two-minute window) as rows come at
// ecmlink's pace, one row more before each screen: with a ring of the last
// ten minutes full (the charts' windows hold about 1380 samples each), and
// over a drive's first minute (690 screens). Median of batches of screens;
// the terminal's own drawing is bench_live_latency's.
//
//   bench_follow_screen [SCREENS]   (3000 by default, of the full ring)
#include "follow/follow_screen.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "channels/derived_values.h"
#include "follow/follow_window.h"

namespace {

using namespace ecm;
using namespace ecm::ecmlog;

constexpr double kRowGap = 1 / 11.54;  // ecmlink's rows, seconds apart
constexpr int kBatches = 15;

FollowEvent rowAt(int n) {
    FollowEvent row;
    row.kind = FollowEvent::Kind::Row;
    row.elapsed = n * kRowGap;
    // Each column a slow wave of its own with a little noise on it.
    for (int i = 0; i < kDerivedValues; ++i)
        row.derived[static_cast<std::size_t>(i)] =
            100 * std::sin(n * 0.01 * (i + 1)) + 50 * i + (n * 7919 % 13) * 0.5;
    return row;
}

// Microseconds a screen, the median of the batches.
double microsecondsAScreen(int history, int screens) {
    FollowState state;
    FollowEvent drive;
    drive.kind = FollowEvent::Kind::NewDrive;
    for (int i = 0; i < kDerivedValues; ++i)
        drive.columns.push_back({"Column " + std::to_string(i), "u"});
    applyEvents(state, {drive}, 0);
    int n = 0;
    for (; n < history; ++n) applyEvents(state, {rowAt(n)}, n * kRowGap);
    const FollowView view{.logName = "ECMLOG.CSV",
                          .channels = defaultFollowChannels(),
                          .selected = 0,
                          .windowSeconds = 120};
    std::vector<double> batches;
    std::size_t cells = 0;  // so the screens are not optimised away
    const int perBatch = std::max(1, screens / kBatches);
    for (int batch = 0; batch < kBatches; ++batch) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < perBatch; ++i, ++n) {
            applyEvents(state, {rowAt(n)}, n * kRowGap);
            for (const std::string& line : followScreen(state, view, n * kRowGap, 80, 25))
                cells += line.size();
        }
        const std::chrono::duration<double, std::micro> spent =
            std::chrono::steady_clock::now() - start;
        batches.push_back(spent.count() / perBatch);
    }
    std::sort(batches.begin(), batches.end());
    if (cells == 0) std::printf("(no screen made)\n");
    return batches[batches.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int screens = argc > 1 ? std::atoi(argv[1]) : 3000;
    if (screens <= 0) {
        std::fprintf(stderr, "usage: bench_follow_screen [SCREENS]\n");
        return 2;
    }
    const int fullRing = static_cast<int>(kLongestWindowSeconds / kRowGap);
    std::printf("follow's screen, 80x25, six charts of a two-minute window:\n");
    std::printf("  ten minutes of rows in the ring: %7.1f us a screen\n",
                microsecondsAScreen(fullRing, screens));
    std::printf("  a drive's first minute:          %7.1f us a screen\n",
                microsecondsAScreen(0, static_cast<int>(60 / kRowGap)));
    return 0;
}
