#include "follow/follow_screen.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "channels/derived_values.h"
#include "follow/follow_status.h"
#include "follow/strip_chart.h"
#include "text/terminal_text.h"

namespace ecm::ecmlog {

namespace {

constexpr int kLabelWidth = 24;  // the name, value and range left of each chart

// `text` (plain ASCII from escapedForTerminal, or the program's own) cut or
// padded to `width` cells.
std::string fitted(std::string text, int width) {
    const auto cells = static_cast<std::size_t>(std::max(0, width));
    if (text.size() > cells) text.resize(cells);
    text.append(cells - text.size(), ' ');
    return text;
}

// Display cells of UTF-8 text: one per character (none here is wide).
int cellsOf(const std::string& text) {
    return static_cast<int>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// A name too long for the label keeps its end, where the names of this log
// differ ("...Fine Correction", "...Coarse Correction").
std::string labelName(const std::string& name, int width) {
    const auto cells = static_cast<std::size_t>(width);
    if (name.size() <= cells) return name;
    return "..." + name.substr(name.size() - (cells - 3));
}

std::string fittedUtf8(const std::string& text, int width) {
    const int cells = cellsOf(text);
    if (cells > width) return fitted(text.substr(0, static_cast<std::size_t>(width)), width);
    return text + std::string(static_cast<std::size_t>(width - cells), ' ');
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

std::vector<ChartPoint> pointsOf(const FollowState& state, int channel, double from) {
    std::vector<ChartPoint> points;
    const auto at = static_cast<std::size_t>(channel - kFirstDerived);
    for (const Sample& sample : state.window.samples())
        if (sample.elapsed >= from)
            points.push_back({sample.elapsed, sample.derived[at], sample.afterGap});
    return points;
}

void appendChart(std::vector<std::string>& lines, const FollowState& state, const FollowView& view,
                 std::size_t index, int width, int rows) {
    const int channel = view.channels[index];
    const ColumnName name = nameOf(state, channel);
    const auto& samples = state.window.samples();
    const double last = samples.empty() ? 0 : samples.back().elapsed;
    const double first = last - view.windowSeconds;
    const std::vector<ChartPoint> points = pointsOf(state, channel, first);
    const ValueRange range = chartRange(points);
    const std::vector<std::string> chart =
        brailleChart(points, {first, last, range.low, range.high, width - kLabelWidth, rows});

    const double latest = points.empty() ? std::nan("") : points.back().value;
    const std::string marker = index == view.selected ? ">" : " ";
    const std::vector<std::string> labels = {
        marker + labelName(escapedForTerminal(name.name), kLabelWidth - 2),
        "  " + valueText(latest, escapedForTerminal(name.unit)),
        points.empty() ? std::string()
                       : "  " + valueText(range.low, "") + ".." + valueText(range.high, ""),
    };
    for (int row = 0; row < rows; ++row) {
        const auto at = static_cast<std::size_t>(row);
        const std::string label = at < labels.size() ? labels[at] : std::string();
        lines.push_back(fitted(label, kLabelWidth - 1) + " " + chart[at]);
    }
}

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

std::vector<std::string> followScreen(const FollowState& state, const FollowView& view, double now,
                                      int width, int height) {
    std::vector<std::string> lines;
    if (width < kLeastWidth || height < kLeastHeight) {
        for (const std::string& line : wrapped(tooSmallText(width, height), width))
            if (static_cast<int>(lines.size()) < height) lines.push_back(fitted(line, width));
        while (static_cast<int>(lines.size()) < height) lines.push_back(fitted("", width));
        return lines;
    }
    const std::string status =
        escapedForTerminal(view.logName) + "  |  " + loggingStateText(state, now) + "  |  " +
        rateText(rowRate(state, now)) + "  |  window " + windowText(view.windowSeconds);
    lines.push_back(fittedUtf8(status, width));
    std::string notice = stillText(state, now);
    if (notice.empty() && now - state.noticeAt < 10) notice = state.notice;
    lines.push_back(fittedUtf8(notice, width));

    // Charts share the rows between the status lines and the keys' line.
    const int free = height - 3;
    const int charts = static_cast<int>(view.channels.size());
    const int rows = charts > 0 ? std::max(1, free / charts) : 0;
    for (std::size_t i = 0; i < view.channels.size(); ++i) {
        if (static_cast<int>(lines.size()) + rows > height - 1) break;
        appendChart(lines, state, view, i, width, rows);
    }
    while (static_cast<int>(lines.size()) < height - 1) lines.push_back(fitted("", width));
    lines.push_back(
        fitted("q quit  up/down chart  left/right column  +/- window  a add  d drop", width));
    return lines;
}

}  // namespace ecm::ecmlog
