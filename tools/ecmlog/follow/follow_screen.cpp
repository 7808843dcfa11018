#include "follow/follow_screen.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <iterator>

#include "channels/derived_values.h"
#include "follow/follow_status.h"
#include "follow/strip_chart.h"
#include "text/terminal_text.h"

namespace ecm::ecmlog {

namespace {

// The label left of each chart: 24 cells in 80 columns, a quarter of a
// wider terminal up to 36, so long names keep more of their words.
constexpr int kNarrowestLabel = 24, kWidestLabel = 36;
const std::string kEllipsis = "\u2026";  // one cell

// Display cells of UTF-8 text: one per character (none here is wide).
int cellsOf(const std::string& text) {
    return static_cast<int>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// The byte at which the cell `cell` of UTF-8 `text` starts (its size past the end).
std::size_t byteOfCell(const std::string& text, int cell) {
    std::size_t at = 0;
    for (int seen = 0; at < text.size(); ++at) {
        if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
        if (seen++ == cell) return at;
    }
    return text.size();
}

// `text` (UTF-8) cut or padded to exactly `width` cells; what the layout
// hands it already fits, so a cut here is a last resort at a character.
std::string fitted(std::string text, int width) {
    const int cells = std::max(0, width);
    const int has = cellsOf(text);
    if (has > cells) return text.substr(0, byteOfCell(text, cells));
    text.append(static_cast<std::size_t>(cells - has), ' ');
    return text;
}

// `text` broken at blanks into lines of at most `width` cells (ASCII).
std::vector<std::string> wrapped(const std::string& text, int width) {
    std::vector<std::string> lines;
    std::string line, word;
    const auto cells = static_cast<std::size_t>(std::max(1, width));
    const auto take = [&] {
        if (!line.empty() && line.size() + 1 + word.size() > cells) {
            lines.push_back(line);
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word.substr(0, cells);
        word.clear();
    };
    for (char c : text) {
        if (c == ' ') {
            take();
        } else {
            word += c;
        }
    }
    take();
    lines.push_back(line);
    return lines;
}

ColumnName nameOf(const FollowState& state, int channel) {
    const auto at = static_cast<std::size_t>(channel - kFirstDerived);
    if (at < state.columns.size()) return state.columns[at];
    return {"channel " + std::to_string(channel), {}};
}

// The window the charts share: its frame (each chart's own range aside), its
// samples and the ones in each dot column. The ring's samples are in time
// order (a time going back starts it over), so those in the window are the
// last ones, found by halving, and a dot column's are those from where the
// one before it ends to its own end.
struct ChartWindow {
    ChartFrame frame;
    std::deque<Sample>::const_iterator first, end;
    std::vector<std::size_t> columnEnds;  // of each dot column, one past its last sample
    std::vector<std::size_t> afterGaps;   // the samples that follow a gap
    // Of each chart shown, the least and greatest of its finite values: all
    // found in one pass over the samples, not one a chart.
    std::vector<std::optional<ValueRange>> extents;
};

void findExtents(ChartWindow& window, const FollowView& view, const FollowLayout& layout) {
    const std::size_t charts = layout.shownCharts;
    std::vector<std::size_t> at(charts);  // each chart's place in a sample's values
    std::vector<double> low(charts), high(charts);
    std::vector<char> any(charts, 0);
    for (std::size_t chart = 0; chart < charts; ++chart)
        at[chart] =
            static_cast<std::size_t>(view.channels[layout.firstChart + chart] - kFirstDerived);
    for (auto sample = window.first; sample != window.end; ++sample) {
        for (std::size_t chart = 0; chart < charts; ++chart) {
            const double value = sample->derived[at[chart]];
            if (!std::isfinite(value)) continue;
            low[chart] = any[chart] ? std::min(low[chart], value) : value;
            high[chart] = any[chart] ? std::max(high[chart], value) : value;
            any[chart] = 1;
        }
    }
    window.extents.assign(charts, std::nullopt);
    for (std::size_t chart = 0; chart < charts; ++chart)
        if (any[chart] != 0) window.extents[chart] = ValueRange{low[chart], high[chart]};
}

ChartWindow chartWindow(const FollowState& state, const FollowView& view, int width,
                        const FollowLayout& layout) {
    const auto& samples = state.window.samples();
    const double last = samples.empty() ? 0 : samples.back().elapsed;
    ChartWindow window{.frame = {.firstTime = last - view.windowSeconds,
                                 .lastTime = last,
                                 .low = 0,
                                 .high = 1,
                                 .width = width - layout.labelWidth,
                                 .height = layout.chartRows},
                       .first = {},
                       .end = samples.end(),
                       .columnEnds = {},
                       .afterGaps = {},
                       .extents = {}};
    const double from = window.frame.firstTime;
    window.first =
        std::partition_point(samples.begin(), samples.end(),
                             [from](const Sample& sample) { return sample.elapsed < from; });
    const ChartColumns placing(window.frame);
    window.columnEnds.assign(static_cast<std::size_t>(std::max(0, 2 * window.frame.width)), 0);
    std::size_t at = 0;
    for (auto sample = window.first; sample != samples.end(); ++sample, ++at) {
        if (sample->afterGap) window.afterGaps.push_back(at);
        const int column = placing.columnOf(sample->elapsed);
        if (column >= 0) window.columnEnds[static_cast<std::size_t>(column)] = at + 1;
    }
    for (std::size_t column = 1; column < window.columnEnds.size(); ++column)
        window.columnEnds[column] =
            std::max(window.columnEnds[column], window.columnEnds[column - 1]);
    findExtents(window, view, layout);
    return window;
}

// A chart's dot columns, as ChartColumns would keep them given the window's
// points one at a time.
std::vector<DotColumn> chartColumns(const ChartWindow& window, int channel) {
    const auto at = static_cast<std::size_t>(channel - kFirstDerived);
    const auto valueOf = [&](std::size_t sample) {
        return window.first[static_cast<std::ptrdiff_t>(sample)].derived[at];
    };
    std::vector<DotColumn> columns(window.columnEnds.size());
    std::size_t begin = 0;
    for (std::size_t column = 0; column < window.columnEnds.size(); ++column) {
        const std::size_t end = window.columnEnds[column];
        for (std::size_t sample = end; sample > begin; --sample) {
            if (!std::isfinite(valueOf(sample - 1))) continue;
            columns[column].value = valueOf(sample - 1);
            columns[column].hasValue = true;
            break;
        }
        begin = end;
    }
    // A gap before a finite point marks its column.
    std::size_t column = 0;
    for (const std::size_t sample : window.afterGaps) {
        while (column < window.columnEnds.size() && window.columnEnds[column] <= sample) ++column;
        if (column < window.columnEnds.size() && std::isfinite(valueOf(sample)))
            columns[column].gapBefore = true;
    }
    return columns;
}

// The lines left of a chart: its name (marked when chosen), latest value, and
// the range of its finite values.
std::vector<std::string> chartLabels(const ColumnName& name, double latest,
                                     const std::optional<ValueRange>& extent, bool chosen,
                                     int labelWidth) {
    return {
        (chosen ? ">" : " ") + keepingEnd(escapedForTerminal(name.name), labelWidth - 2),
        "  " + keepingStart(valueText(latest, escapedForTerminal(name.unit)), labelWidth - 3),
        extent ? "  " + keepingStart(rangeText(extent->low, extent->high), labelWidth - 3)
               : std::string(),
    };
}

void appendChart(std::vector<std::string>& lines, const FollowState& state, const FollowView& view,
                 std::size_t index, const FollowLayout& layout, const ChartWindow& window) {
    const int channel = view.channels[index];
    const auto& samples = state.window.samples();
    ChartFrame frame = window.frame;
    const std::optional<ValueRange>& extent = window.extents[index - layout.firstChart];
    const ValueRange range = chartRange(extent);
    frame.low = range.low;
    frame.high = range.high;
    const std::vector<std::string> chart = drawDotColumns(chartColumns(window, channel), frame);
    // The latest sample is always in the chart's window, its last point.
    const double latest =
        samples.empty() ? std::nan("")
                        : samples.back().derived[static_cast<std::size_t>(channel - kFirstDerived)];
    const std::vector<std::string> labels = chartLabels(nameOf(state, channel), latest, extent,
                                                        index == view.selected, layout.labelWidth);
    for (int row = 0; row < layout.chartRows; ++row) {
        const auto at = static_cast<std::size_t>(row);
        const std::string label = at < labels.size() ? labels[at] : std::string();
        lines.push_back(fitted(label, layout.labelWidth - 1) + " " + chart[at]);
    }
}

// The status line: the log's name gives way (keeping its file name) before
// the state, the rate and the window do.
std::string statusLine(const FollowState& state, const FollowView& view, double now, int width) {
    const std::string rest = "  |  " + loggingStateText(state, now) + "  |  " +
                             rateText(rowRate(state, now)) + "  |  window " +
                             windowText(view.windowSeconds);
    const int room = width - cellsOf(rest);
    constexpr int kLeastName = 12;
    if (room < kLeastName) return keepingStart(escapedForTerminal(view.logName) + rest, width);
    return keepingEnd(escapedForTerminal(view.logName), room, '/') + rest;
}

// The bytes of the character at `at` where it is surely one cell wide
// (printable ASCII, braille, the ellipsis); 0 where it may not be.
std::size_t narrowBytes(const std::string& text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead >= 0x20 && lead < 0x7F) return 1;
    if (lead != 0xE2 || at + 2 >= text.size()) return 0;
    const auto second = static_cast<unsigned char>(text[at + 1]);
    const auto third = static_cast<unsigned char>(text[at + 2]);
    const bool braille = second >= 0xA0 && second <= 0xA3;  // U+2800-U+28FF
    const bool ellipsis = second == 0x80 && third == 0xA6;  // U+2026
    return (braille || ellipsis) && (third & 0xC0) == 0x80 ? 3 : 0;
}

// Changed cells this few apart are handed over as one run: a move costs more.
constexpr int kJoinedCells = 4;

}  // namespace

std::vector<int> defaultFollowChannels() {
    return {kEngineSpeed, kAirFlow, kOxygen, kCoarseCorrection, kFineCorrection, kCoolant};
}

KeyOutcome applyKey(FollowView& view, int key) {
    const auto step = [&view](int by) {
        if (view.channels.empty()) return;
        int& channel = view.channels[view.selected];
        channel = kFirstDerived + (channel - kFirstDerived + by + kDerivedValues) % kDerivedValues;
    };
    const auto window = [&view](int by) {
        const auto current =
            std::find(std::begin(kWindowChoices), std::end(kWindowChoices), view.windowSeconds);
        auto at = current == std::end(kWindowChoices)
                      ? 2
                      : std::distance(std::begin(kWindowChoices), current);
        at = std::clamp<std::ptrdiff_t>(at + by, 0, std::size(kWindowChoices) - 1);
        view.windowSeconds = kWindowChoices[at];
    };
    switch (key) {
        case 'q':
        case 'Q':
            return KeyOutcome::Quit;
        case kKeyUp:
        case 'k':
            if (view.selected > 0) --view.selected;
            break;
        case kKeyDown:
        case 'j':
            if (view.selected + 1 < view.channels.size()) ++view.selected;
            break;
        case kKeyLeft:
        case '[':
            step(-1);
            break;
        case kKeyRight:
        case ']':
            step(1);
            break;
        case '+':
        case '=':
            window(1);
            break;
        case '-':
            window(-1);
            break;
        case 'a':
            if (view.channels.size() >= kMostCharts) return KeyOutcome::Ignored;
            view.channels.insert(
                view.channels.begin() +
                    static_cast<std::ptrdiff_t>(view.channels.empty() ? 0 : view.selected + 1),
                view.channels.empty() ? kEngineSpeed : view.channels[view.selected]);
            if (view.channels.size() > 1) ++view.selected;
            break;
        case 'd':
            if (view.channels.size() <= 1) return KeyOutcome::Ignored;
            view.channels.erase(view.channels.begin() + static_cast<std::ptrdiff_t>(view.selected));
            view.selected = std::min(view.selected, view.channels.size() - 1);
            break;
        default:
            return KeyOutcome::Ignored;
    }
    return KeyOutcome::Changed;
}

FollowLayout followLayout(int width, int height, std::size_t charts, std::size_t selected) {
    FollowLayout layout;
    layout.labelWidth = std::clamp(width / 4, kNarrowestLabel, kWidestLabel);
    const int free = height - 3;  // the status lines above, the keys below
    if (charts == 0 || free < kLeastChartRows) return layout;
    const int count = static_cast<int>(charts);
    layout.chartRows = std::max(kLeastChartRows, free / count);
    layout.shownCharts = static_cast<std::size_t>(std::min(count, free / layout.chartRows));
    // The chosen chart is always among those shown.
    if (selected >= layout.shownCharts) layout.firstChart = selected + 1 - layout.shownCharts;
    return layout;
}

std::string keepingEnd(const std::string& text, int cells, char separator) {
    if (cellsOf(text) <= cells) return text;
    if (cells <= 1) return kEllipsis.substr(0, cells > 0 ? kEllipsis.size() : 0);
    const std::string lead = separator == ' ' ? kEllipsis : kEllipsis + separator;
    for (std::size_t at = text.find(separator); at != std::string::npos;
         at = text.find(separator, at + 1)) {
        const std::string rest = text.substr(at + 1);
        if (!rest.empty() && cellsOf(lead) + cellsOf(rest) <= cells) return lead + rest;
    }
    // One word too long alone: its end, as much as fits.
    const int keep = cells - 1;
    return kEllipsis + text.substr(byteOfCell(text, cellsOf(text) - keep));
}

std::string keepingStart(const std::string& text, int cells) {
    if (cellsOf(text) <= cells) return text;
    if (cells <= 1) return kEllipsis.substr(0, cells > 0 ? kEllipsis.size() : 0);
    const std::size_t limit = byteOfCell(text, cells - 1);  // room for the ellipsis
    const std::size_t blank = text.rfind(' ', limit);
    const std::size_t cut = blank == std::string::npos || blank == 0 ? limit : blank;
    std::string kept = text.substr(0, cut);
    while (!kept.empty() && (kept.back() == ' ' || kept.back() == '|')) kept.pop_back();
    return kept + kEllipsis;
}

std::string rangeText(double low, double high) {
    const std::string from = valueText(low, ""), to = valueText(high, "");
    return from == to ? from : from + ".." + to;
}

std::vector<std::string> followScreen(const FollowState& state, const FollowView& view, double now,
                                      int width, int height) {
    std::vector<std::string> lines;
    if (width < kLeastWidth || height < kLeastHeight) {
        for (const std::string& line : wrapped(tooSmallText(width, height), width))
            if (static_cast<int>(lines.size()) < height) lines.push_back(fitted(line, width));
        while (static_cast<int>(lines.size()) < height) lines.push_back(fitted("", width));
        return lines;
    }
    lines.push_back(fitted(statusLine(state, view, now, width), width));
    std::string notice = stillText(state, now);
    if (notice.empty() && now - state.noticeAt < 10) notice = state.notice;
    lines.push_back(fitted(keepingStart(notice, width), width));

    const FollowLayout layout = followLayout(width, height, view.channels.size(), view.selected);
    const ChartWindow window = chartWindow(state, view, width, layout);
    for (std::size_t i = 0; i < layout.shownCharts; ++i)
        appendChart(lines, state, view, layout.firstChart + i, layout, window);
    while (static_cast<int>(lines.size()) < height - 1) lines.push_back(fitted("", width));
    const std::string hidden = layout.shownCharts < view.channels.size()
                                   ? "  (" + std::to_string(layout.shownCharts) + " of " +
                                         std::to_string(view.channels.size()) + " charts)"
                                   : std::string();
    lines.push_back(fitted(
        keepingStart("q quit  up/down chart  left/right column  +/- window  a add  d drop" + hidden,
                     width),
        width));
    return lines;
}

LineChange lineChange(const std::string& before, const std::string& after) {
    if (before == after) return LineChange{.same = true, .whole = false, .runs = {}};
    const auto whole = [] { return LineChange{.same = false, .whole = true, .runs = {}}; };
    LineChange change;
    std::size_t was = 0, is = 0;  // a cell's first byte in each line
    for (int cell = 0; was < before.size() || is < after.size(); ++cell) {
        if (was >= before.size() || is >= after.size()) return whole();  // not the same cells
        const std::size_t wasBytes = narrowBytes(before, was);
        const std::size_t isBytes = narrowBytes(after, is);
        if (wasBytes == 0 || isBytes == 0) return whole();
        const bool same = wasBytes == isBytes && before[was] == after[is] &&
                          (isBytes == 1 ||
                           (before[was + 1] == after[is + 1] && before[was + 2] == after[is + 2]));
        if (!same) {
            const bool joins =
                !change.runs.empty() &&
                cell - (change.runs.back().firstCell + change.runs.back().cells) < kJoinedCells;
            if (!joins) change.runs.push_back(CellRun{cell, 0, is, is});
            CellRun& run = change.runs.back();
            run.cells = cell + 1 - run.firstCell;
            run.toByte = is + isBytes;
        }
        was += wasBytes;
        is += isBytes;
    }
    return change;
}

}  // namespace ecm::ecmlog
