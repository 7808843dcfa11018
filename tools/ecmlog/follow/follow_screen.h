// follow's screen as lines of text: a status line (log, logging state, row
// rate, window), a line for what is worth telling (the log still, a new
// drive), one strip chart per chosen column with its name, latest value and
// range at the left, and the keys. The layout fits any terminal from 80x24:
// fewer charts on fewer rows, a wider label where there is room, and text
// shortened at words, never cut inside one. Also the keys' rules, and what of
// a line changed. Pure: state, view, clock and size in, lines (UTF-8, each
// exactly `width` cells) out.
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

// Where the charts go in a terminal of this size: each chart's rows, the
// label's cells left of it, and which charts are shown (the chosen one always).
struct FollowLayout {
    int labelWidth = 0;
    int chartRows = 0;
    std::size_t firstChart = 0, shownCharts = 0;
};
// At least 2 rows a chart (its name and latest value), 3 or more where there
// is room (its range too).
inline constexpr int kLeastChartRows = 2;
FollowLayout followLayout(int width, int height, std::size_t charts, std::size_t selected);

// `text` in at most `cells` cells, keeping its end: whole words (or path
// parts, for `separator` '/') dropped from the front behind an ellipsis,
// "...Fine Correction"; a last word too long alone keeps its end.
std::string keepingEnd(const std::string& text, int cells, char separator = ' ');
// `text` in at most `cells` cells, keeping its start: cut after a whole word,
// with an ellipsis.
std::string keepingStart(const std::string& text, int cells);
// The range of a chart's values as its label shows it: "700..2210", or the
// one value of a flat line.
std::string rangeText(double low, double high);

std::vector<std::string> followScreen(const FollowState& state, const FollowView& view, double now,
                                      int width, int height);

// Where a line of the screen changed, so a terminal is handed only that:
// runs of changed cells, each from `firstCell` on, `cells` of them, `after`'s
// bytes `fromByte` to `toByte` (runs a few cells apart are one). Only for
// lines whose every character is one cell for certain (printable ASCII,
// braille and the ellipsis: what follow draws itself); another line (a name
// may bring wide characters or any other), or two of different cells, is
// drawn `whole`, what was there cleared first.
struct CellRun {
    int firstCell = 0, cells = 0;
    std::size_t fromByte = 0, toByte = 0;
};
struct LineChange {
    bool same = false;
    bool whole = false;
    std::vector<CellRun> runs;  // left to right
};
LineChange lineChange(const std::string& before, const std::string& after);

}  // namespace ecm::ecmlog
