// follow's screen as lines of text: a status line (log, logging state, row
// rate, window), a line for what is worth telling (the log still, a new
// drive), one strip chart per chosen column with its name, latest value and
// range at the left, and the keys. Also the keys' rules. Pure: state, view,
// clock and size in, lines (UTF-8, each exactly `width` cells) out.
#pragma once

#include <string>
#include <vector>

#include "follow/follow_window.h"

namespace ecm::ecmlog {

struct FollowView {
    std::string logName;
    std::vector<int> channels;  // derived channels, top to bottom
    std::size_t selected = 0;   // the chart the column keys change
    double windowSeconds = 120;
};

// Engine speed, air flow, oxygen sensor, coarse and fine correction, coolant.
std::vector<int> defaultFollowChannels();
// The windows + and - step through.
inline constexpr double kWindowChoices[] = {30, 60, 120, 300, 600};
inline constexpr std::size_t kMostCharts = 8;

enum class KeyOutcome { Ignored, Changed, Quit };
// Q quits; Up/Down (or k/j) choose a chart; Left/Right (or [ ]) change its
// column; + and - the window; a adds a chart, d removes the chosen one.
inline constexpr int kKeyUp = 0x101, kKeyDown = 0x102, kKeyLeft = 0x103, kKeyRight = 0x104;
KeyOutcome applyKey(FollowView& view, int key);

std::vector<std::string> followScreen(const FollowState& state, const FollowView& view, double now,
                                      int width, int height);

}  // namespace ecm::ecmlog
