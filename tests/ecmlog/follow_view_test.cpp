// What follow shows, from state it is handed: the window of samples, the
// rate, the status words, the braille strip chart and the screen as text,
// and the keys' rules. The clock is a number in each test.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "channels/derived_values.h"
#include "follow/follow_screen.h"
#include "follow/follow_status.h"
#include "follow/follow_window.h"
#include "follow/strip_chart.h"

namespace ecm::ecmlog {
namespace {

// Builds the event that starts a drive: kDerivedValues columns named "Value 0", "Value 1" and so
// on with the unit "u", so a test can tell which column a label came from. Only engine speed gets
// a real name and unit, which the tests look for on the screen.
FollowEvent newDrive() {
    FollowEvent event;
    event.kind = FollowEvent::Kind::NewDrive;
    for (int i = 0; i < kDerivedValues; ++i)
        event.columns.push_back({"Value " + std::to_string(i), "u"});
    // Channel numbers count from kFirstDerived while `columns` counts from 0, so the difference is
    // the index. `row` stores its speed at the same index, which keeps name and value together.
    event.columns[static_cast<std::size_t>(kEngineSpeed - kFirstDerived)] = {"Engine Speed", "RPM"};
    return event;
}

// A row at `elapsed` seconds of the log's own time. The time it arrives at is not in the event: it
// is the clock number the test passes to `applyEvents`.
FollowEvent row(double elapsed, double speed = 800) {
    FollowEvent event;
    event.kind = FollowEvent::Kind::Row;
    event.elapsed = elapsed;
    // Each value but engine speed is 1 in every row, so the other charts are flat lines; the
    // layout tests count on this when they look for "1.00".
    event.derived.fill(1);
    event.derived[static_cast<std::size_t>(kEngineSpeed - kFirstDerived)] = speed;
    return event;
}

// Carries its kind and nothing else. It adds no sample, but the next row is marked as coming after
// a gap.
FollowEvent off() {
    FollowEvent event;
    event.kind = FollowEvent::Kind::LoggingOff;
    return event;
}

// ---- The window of samples

TEST(FollowWindow, KeepsTheLongestWindowByElapsedTime) {
    SampleWindow window;
    // One sample a second from 0 to 700. The front must then be exactly kLongestWindowSeconds
    // older than the back, so a sample right on the limit is kept and an older one is dropped.
    for (int n = 0; n <= 700; ++n)
        window.add(Sample{
            .elapsed = static_cast<double>(n), .derived = {}, .flagBytes = {}, .afterGap = false});
    EXPECT_EQ(window.samples().front().elapsed, 700 - kLongestWindowSeconds);
    EXPECT_EQ(window.samples().back().elapsed, 700);
}

// Memory stays bounded whatever the times say: many rows at one time.
TEST(FollowWindow, KeepsAtMostItsCountOfSamples) {
    SampleWindow window;
    // All these samples have the same time, so none is ever too old. Only the limit on their count
    // can drop the 500 that are too many.
    for (std::size_t n = 0; n < kMostSamples + 500; ++n) window.add(Sample{});
    EXPECT_EQ(window.samples().size(), kMostSamples);
}

// Elapsed time falls from 51 to 2, which cannot happen within one run of the log. The two older
// samples go and the new one stays as the first of a fresh window; mixing them would leave the
// times out of order.
TEST(FollowWindow, TimeGoingBackStartsTheWindowAgain) {
    SampleWindow window;
    window.add(Sample{.elapsed = 50, .derived = {}, .flagBytes = {}, .afterGap = false});
    window.add(Sample{.elapsed = 51, .derived = {}, .flagBytes = {}, .afterGap = false});
    window.add(Sample{.elapsed = 2, .derived = {}, .flagBytes = {}, .afterGap = false});
    ASSERT_EQ(window.samples().size(), 1u);
    EXPECT_EQ(window.samples().front().elapsed, 2);
}

TEST(FollowWindow, TheSampleAfterLoggingOffIsMarked) {
    FollowState state;
    // The off event lies between the rows at 1 and 30 s. Two samples come of the four events, the
    // mark is on the second alone, and that same row turns `loggingOn` back on without an event of
    // its own.
    applyEvents(state, {newDrive(), row(1), off(), row(30)}, 100);
    ASSERT_EQ(state.window.samples().size(), 2u);
    EXPECT_FALSE(state.window.samples()[0].afterGap);
    EXPECT_TRUE(state.window.samples()[1].afterGap);
    EXPECT_TRUE(state.loggingOn);
}

// The first drive with its rows leaves the notice empty, since nothing was replaced. The second
// drive empties the window even before it has a row of its own, and only then is there something
// to tell.
TEST(FollowWindow, ANewDriveStartsOverAndSaysSo) {
    FollowState state;
    applyEvents(state, {newDrive(), row(1), row(2)}, 10);
    EXPECT_TRUE(state.notice.empty());
    applyEvents(state, {newDrive()}, 11);
    EXPECT_TRUE(state.window.samples().empty());
    EXPECT_NE(state.notice.find("new drive"), std::string::npos);
}

// The rate is the log's own: a log read from its start counts as written.
TEST(FollowWindow, RowRateIsCountedInTheLogsTime) {
    FollowState state;
    std::vector<FollowEvent> events{newDrive()};
    // 200 rows, 1/11.5 s apart, cover about 17.3 s of the log, yet all arrive at clock 1000.
    // Counted by arrival they would have no duration to divide by; 199 intervals over 199/11.5 s
    // give 11.5.
    for (int n = 0; n < 200; ++n) events.push_back(row(n / 11.5));
    applyEvents(state, events, 1000);  // all at once, as when follow starts on a long log
    EXPECT_NEAR(rowRate(state, 1000), 11.5, 0.01);
    EXPECT_EQ(rowRate(state, 1000 + kStillSeconds), 0) << "still: no rate";
    // One second after the rows is too soon for them to count as still, so the 0 here comes from
    // the off event and not from the silence tested above.
    applyEvents(state, {off()}, 1001);
    EXPECT_EQ(rowRate(state, 1001), 0) << "logging off: no rate";
}

TEST(FollowWindow, RowRateCountsOnlyRowsSinceLoggingCameOn) {
    FollowState state;
    // Since logging came back there are two rows, at 3 and 3.5 s: one interval in half a second,
    // so 2 rows a second. With the earlier rows counted too it would be 4 intervals in 3.5 s,
    // about 1.1.
    applyEvents(state, {newDrive(), row(0), row(0.1), row(0.2), off(), row(3), row(3.5)}, 10);
    EXPECT_NEAR(rowRate(state, 10), 2, 1e-9);
}

TEST(FollowWindow, ColumnsAreFoundByNameInAnyCase) {
    FollowState state;
    applyEvents(state, {newDrive()}, 0);
    // The result is a channel number, counted from kFirstDerived, and not an index into `columns`.
    // Case does not matter but the whole name must match: "Engine" alone gives -1.
    EXPECT_EQ(columnByName(state, "engine speed"), kEngineSpeed);
    EXPECT_EQ(columnByName(state, "Engine"), -1);
}

// ---- The status words

TEST(FollowStatus, TellsTheLoggingState) {
    FollowState state;
    // `logMissing` is set by hand because no event in these tests carries it. The steps then go
    // through the words in turn; at exactly kStillSeconds after the last row the log already
    // counts as still.
    state.logMissing = true;
    EXPECT_EQ(loggingStateText(state, 0), "no log yet");
    state.logMissing = false;
    EXPECT_EQ(loggingStateText(state, 0), "waiting for rows");
    applyEvents(state, {newDrive(), row(1)}, 10);
    EXPECT_EQ(loggingStateText(state, 10), "logging");
    EXPECT_EQ(loggingStateText(state, 10 + kStillSeconds), "no rows");
    applyEvents(state, {off()}, 11);
    EXPECT_EQ(loggingStateText(state, 11), "logging off");
}

// What the log and the writer's lock tell, for each state the two can be in:
// the status word and, still for 7 s, the line under it.
TEST(FollowStatus, SaysWhatTheLogAndItsLockTell) {
    const std::vector<FollowEvent> logging = {newDrive(), row(1)};
    const std::vector<FollowEvent> switchedOff = {newDrive(), row(1), off()};
    struct Case {
        const char* name;
        std::vector<FollowEvent> events;
        bool missing;
        WriterLock writer;
        double now;  // the rows came at 10
        const char* state;
        const char* still;
    };
    // Rows arrive at 10, so a `now` of 17 means 7 s of silence and 11 means 1 s, too short for a
    // line about it. Fresh rows win over a lock that is gone, but once they stop, or logging is
    // off, the lost lock decides the word. A log that never had a row gets no still line, whatever
    // the lock. A missing log reads "no log yet" before any row and "no log at the name" after
    // one.
    const Case cases[] = {
        {"rows coming", logging, false, WriterLock::Held, 11, "logging", ""},
        {"rows coming, no lock (not ecmlink's)", logging, false, WriterLock::Gone, 11, "logging",
         ""},
        {"rows stopped, lock held", logging, false, WriterLock::Held, 17, "no rows",
         "no rows for 7 s: the ECM link may be lost"},
        {"rows stopped, lock gone", logging, false, WriterLock::Gone, 17, "ecmlink ended",
         "no rows for 7 s: ecmlink ended, the log is closed"},
        {"rows stopped, lock not known", logging, false, WriterLock::Unknown, 17, "no rows",
         "no rows for 7 s; whether ecmlink runs is not known"},
        {"switched off, lock held", switchedOff, false, WriterLock::Held, 17, "logging off",
         "no rows for 7 s: logging is switched off in ecmlink (L switches it on)"},
        {"switched off just now", switchedOff, false, WriterLock::Held, 11, "logging off", ""},
        {"switched off, lock gone", switchedOff, false, WriterLock::Gone, 11, "ecmlink ended", ""},
        {"switched off, lock not known", switchedOff, false, WriterLock::Unknown, 17, "logging off",
         "no rows for 7 s: logging was switched off; whether ecmlink runs is not known"},
        {"no log yet", {}, true, WriterLock::Unknown, 17, "no log yet", ""},
        {"a log without rows, lock held",
         {newDrive()},
         false,
         WriterLock::Held,
         17,
         "waiting for rows",
         ""},
        {"a log without rows, lock gone",
         {newDrive()},
         false,
         WriterLock::Gone,
         17,
         "ecmlink ended",
         ""},
        {"the log moved away after rows", logging, true, WriterLock::Held, 17, "no log at the name",
         "no rows for 7 s: the ECM link may be lost"},
    };
    for (const Case& c : cases) {
        FollowState state;
        // Every case's events arrive at 10, which fixes the 7 s in the expected texts. The log's
        // presence and the lock are separate inputs to the state, so they are set directly after
        // the events.
        applyEvents(state, c.events, 10);
        state.logMissing = c.missing;
        state.writer = c.writer;
        EXPECT_EQ(loggingStateText(state, c.now), c.state) << c.name;
        EXPECT_EQ(stillText(state, c.now), c.still) << c.name;
    }
}

// Of a folder of drives: between two, the engine is waited for.
TEST(FollowStatus, AFolderBetweenDrivesWaitsForTheEngine) {
    FollowState state;
    // With a folder followed, both a missing log and a released lock mean the time between drives,
    // where a single file would say "no log yet" or "ecmlink ended". With the lock held, silence
    // still points to the ECM link, as it does for a file.
    state.followsFolder = true;
    state.logMissing = true;
    EXPECT_EQ(loggingStateText(state, 0), "waiting for the engine") << "an empty folder";
    state.logMissing = false;
    state.writer = WriterLock::Held;
    applyEvents(state, {newDrive(), row(1)}, 10);
    EXPECT_EQ(loggingStateText(state, 11), "logging");
    EXPECT_EQ(stillText(state, 17), "no rows for 7 s: the ECM link may be lost");
    state.writer = WriterLock::Gone;  // the logger closed the drive
    EXPECT_EQ(loggingStateText(state, 17), "waiting for the engine");
    EXPECT_EQ(stillText(state, 17), "no rows for 7 s: the drive has ended");
}

// The line starts at exactly 3 s: 2.9 s of silence says nothing, 3 s does. Seconds are cut and not
// rounded, so 12.7 s reads as 12. The lock was never set here, so the text says that it is not
// known.
TEST(FollowStatus, SaysWhenTheLogHasBeenStillForThreeSeconds) {
    FollowState state;
    EXPECT_EQ(stillText(state, 100), "") << "nothing said before the first row";
    applyEvents(state, {newDrive(), row(1)}, 10);
    EXPECT_EQ(stillText(state, 12.9), "");
    EXPECT_EQ(stillText(state, 13), "no rows for 3 s; whether ecmlink runs is not known");
    EXPECT_EQ(stillText(state, 22.7), "no rows for 12 s; whether ecmlink runs is not known");
}

TEST(FollowStatus, ValuesHaveFewerDecimalsTheLargerTheyAreAndTheirUnit) {
    struct Case {
        double value;
        const char* unit;
        const char* text;
    };
    // The size without its sign picks the decimals: none for 100 and 1450, one for 14.25 and
    // -12.5, two below 1. The double nearest 0.855 lies just under it, hence 0.85. A value that
    // rounds to zero loses its minus sign, an empty unit leaves no trailing blank, and a value
    // that is not a number is "--" without its unit.
    const Case cases[] = {
        {1450, "RPM", "1450 RPM"},   {100, "", "100"},     {14.25, "g/s", "14.2 g/s"},
        {0.855, "", "0.85"},         {-0.001, "", "0.00"}, {-12.5, "F", "-12.5 F"},
        {std::nan(""), "RPM", "--"},
    };
    for (const Case& c : cases) EXPECT_EQ(valueText(c.value, c.unit), c.text);
}

TEST(FollowStatus, WindowAndRateTexts) {
    // Below a minute and a half the text here is in seconds, from there in minutes, with a decimal
    // only when it is needed: 120 is "2 min" and 90 is "1.5 min".
    EXPECT_EQ(windowText(30), "30 s");
    EXPECT_EQ(windowText(120), "2 min");
    EXPECT_EQ(windowText(90), "1.5 min");
    EXPECT_EQ(rateText(11.54), "11.5 rows/s");
}

// ---- The strip chart

// The dots of a one-cell-high chart, row by row from the top, as '#' and '.'.
std::vector<std::string> dots(const std::vector<std::string>& chart) {
    // A braille cell is two dots wide and four high, so each line of the chart becomes four
    // strings, each with two characters per cell.
    std::vector<std::string> out(4 * chart.size());
    for (std::size_t row = 0; row < chart.size(); ++row) {
        const std::string& line = chart[row];
        for (std::size_t at = 0; at < line.size();) {
            unsigned pattern = 0;
            // The chart writes a cell without dots as a plain one-byte space and not as the empty
            // braille character, so the step through the line is 1 byte here and 3 below.
            if (line[at] == ' ') {
                ++at;
            } else {
                // Puts a three-byte UTF-8 character back together from 4, 6 and 6 bits. U+2801 is
                // E2 A0 81: 2 << 12, 0x20 << 6 and 1 make 0x2801, and taking off 0x2800 leaves
                // pattern 1, the top left dot. The masks also remove the sign bits that a signed
                // char brings along.
                const unsigned code = ((line[at] & 0x0F) << 12) | ((line[at + 1] & 0x3F) << 6) |
                                      (line[at + 2] & 0x3F);
                pattern = code - 0x2800;
                at += 3;
            }
            // The bit of each dot from the top down. Unicode numbers the upper three rows first,
            // so the bottom row has 0x40 and 0x80 and the bits cannot be had by shifting alone.
            static constexpr unsigned kLeft[] = {0x01, 0x02, 0x04, 0x40},
                                      kRight[] = {0x08, 0x10, 0x20, 0x80};
            for (int y = 0; y < 4; ++y) {
                out[4 * row + static_cast<std::size_t>(y)] += (pattern & kLeft[y]) ? '#' : '.';
                out[4 * row + static_cast<std::size_t>(y)] += (pattern & kRight[y]) ? '#' : '.';
            }
        }
    }
    return out;
}

TEST(StripChart, PlotsEachColumnsValueAndJoinsNeighbours) {
    // Four dot columns over 0-4 s, values 0..3 on four dot rows.
    const std::vector<ChartPoint> points = {
        {0.5, 0, false}, {1.5, 3, false}, {2.5, 3, false}, {3.5, 1, false}};
    // The frame is times 0 to 4, values 0 to 3, then 2 cells wide and 1 high: 4 by 4 dots, one
    // column a second. The step between neighbours is drawn in the later column: from 0 to 3 fills
    // all of the second column, and from 3 to 1 fills the top three dots of the fourth.
    const auto chart = brailleChart(points, {0, 4, 0, 3, 2, 1});
    EXPECT_EQ(dots(chart), (std::vector<std::string>{
                               ".###",
                               ".#.#",
                               ".#.#",
                               "##..",
                           }));
}

TEST(StripChart, NoLineAcrossAGapAndBridgesColumnsWithoutSamples) {
    const std::vector<ChartPoint> points = {{0.5, 0, false}, {2.5, 3, false}, {3.5, 3, true}};
    // The second column has no sample and stays empty. The rise from 0 to 3 is drawn in the third
    // column, where the next sample lies, and the marked sample in the fourth gets its own dot.
    const auto chart = brailleChart(points, {0, 4, 0, 3, 2, 1});
    EXPECT_EQ(dots(chart), (std::vector<std::string>{
                               "..##",
                               "..#.",
                               "..#.",
                               "#.#.",
                           }));
}

TEST(StripChart, PointsOutsideTheFrameOrNotFiniteAreLeftOut) {
    // The first two points lie before and after the frame's 0 to 4 s, and the third is within it
    // but has no number. The chart keeps its full size of 2 lines by 3 blanks, while a frame 0
    // cells wide gives no lines at all.
    const std::vector<ChartPoint> points = {
        {-1, 0, false}, {9, 0, false}, {1, std::nan(""), false}};
    const auto chart = brailleChart(points, {0, 4, 0, 3, 3, 2});
    ASSERT_EQ(chart.size(), 2u);
    for (const std::string& line : chart) EXPECT_EQ(line, "   ");
    EXPECT_TRUE(brailleChart(points, {0, 4, 0, 3, 0, 2}).empty());
}

TEST(StripChart, RangeOfOneValueIsWidenedAroundIt) {
    // A single value would make a range of height 0, with nothing to scale by. It is widened by 1
    // each way, 5 becoming 4 to 6, while a real spread is left as it is and a value that is not a
    // number does not touch it.
    const ValueRange flat = chartRange({{0, 5, false}, {1, 5, false}});
    EXPECT_EQ(flat.low, 4);
    EXPECT_EQ(flat.high, 6);
    const ValueRange spread = chartRange({{0, -2, false}, {1, 7, false}, {2, std::nan(""), false}});
    EXPECT_EQ(spread.low, -2);
    EXPECT_EQ(spread.high, 7);
}

// ---- The screen and the keys

int cellsOf(const std::string& text) {
    int cells = 0;
    // Counts the bytes that do not continue a UTF-8 character, whose top bits are 10. An ellipsis
    // of three bytes is one cell; this holds for characters one cell wide, which is what these
    // screens are made of.
    for (unsigned char c : text) cells += (c & 0xC0) != 0x80;
    return cells;
}

TEST(FollowScreen, FillsTheTerminalAndShowsTheLatestValues) {
    FollowState state;
    applyEvents(state, {newDrive(), row(1, 800), row(2, 1450)}, 10);
    FollowView view{
        .logName = "ECMLOG.CSV", .channels = {kEngineSpeed}, .selected = 0, .windowSeconds = 120};
    // The rows the tests rely on: the log's name and state in 0, the still line in 1, then the
    // charts from 2, each with its name above its value and ">" at the chosen one, and the keys in
    // the last.
    for (const auto& [width, height] : {std::pair{80, 25}, std::pair{132, 50}}) {
        const auto lines = followScreen(state, view, 10, width, height);
        ASSERT_EQ(static_cast<int>(lines.size()), height);
        for (const std::string& line : lines) EXPECT_EQ(cellsOf(line), width) << line;
        EXPECT_NE(lines[0].find("ECMLOG.CSV  |  logging"), std::string::npos) << lines[0];
        EXPECT_NE(lines[2].find(">Engine Speed"), std::string::npos) << lines[2];
        EXPECT_NE(lines[3].find("1450 RPM"), std::string::npos) << lines[3];
        EXPECT_NE(lines.back().find("q quit"), std::string::npos);
    }
}

TEST(FollowScreen, TellsWhenTheLogIsStill) {
    FollowState state;
    applyEvents(state, {newDrive(), row(1)}, 10);
    const auto lines = followScreen(state, FollowView{}, 22, 80, 25);
    EXPECT_NE(lines[1].find("no rows for 12 s"), std::string::npos) << lines[1];
}

TEST(FollowScreen, TooSmallATerminalIsToldWhatToDo) {
    // Each size misses the least one by a single column or a single row, so both limits are tested
    // alone. The screen still has a line for every row of the terminal.
    for (const auto& [width, height] : {std::pair{79, 24}, std::pair{80, 23}}) {
        const auto lines = followScreen(FollowState{}, FollowView{}, 0, width, height);
        ASSERT_EQ(static_cast<int>(lines.size()), height);
        const std::string told = "This terminal is " + std::to_string(width) + "x" +
                                 std::to_string(height) + "; follow needs at least 80x24.";
        EXPECT_EQ(lines[0].rfind(told, 0), 0u) << lines[0];
    }
}

// Found in a 70-column pane: the advice was cut off at the edge.
TEST(FollowScreen, TheTooSmallTextIsWrappedToTheWidth) {
    const auto lines = followScreen(FollowState{}, FollowView{}, 0, 40, 10);
    ASSERT_EQ(lines.size(), 10u);
    std::string text;
    for (const std::string& line : lines) {
        EXPECT_EQ(line.size(), 40u);
        // Takes off the padding and joins the lines with one blank, so that words broken over two
        // lines can be found as one text. For a line of blanks only, `find_last_not_of` gives
        // npos, and npos + 1 is 0, which leaves an empty piece.
        text += line.substr(0, line.find_last_not_of(' ') + 1) + " ";
    }
    EXPECT_NE(text.find("press Q to quit."), std::string::npos) << text;
}

TEST(FollowScreen, EveryChartFitsWithEightOfThem) {
    FollowState state;
    applyEvents(state, {newDrive(), row(1)}, 1);
    FollowView view{.logName = "x",
                    .channels = std::vector<int>(kMostCharts, kCoolant),
                    .selected = 0,
                    .windowSeconds = 60};
    const auto lines = followScreen(state, view, 1, 80, 25);
    int labels = 0;
    // Adds 1 for each line holding the name, so a chart whose label was cut off or pushed from the
    // screen would make the count fall short of eight.
    for (const std::string& line : lines) labels += line.find("Value 1") != std::string::npos;
    EXPECT_EQ(labels, static_cast<int>(kMostCharts));
}

// ---- The layout in every terminal it is opened in

TEST(FollowLayout, ShortensAtWordsKeepingTheEndOrTheStart) {
    struct Case {
        const char* text;
        int cells;
        const char* end;    // keepingEnd
        const char* start;  // keepingStart
    };
    // The ellipsis counts as one of the cells: "Flow Rate Measurement" is 21 and just fits 22 with
    // it. "Total Fuel Delivered" is exactly 20 and stays whole. A name without a blank has no word
    // to cut at and is cut at the cell.
    const Case cases[] = {
        {"Engine Speed", 22, "Engine Speed", "Engine Speed"},
        {"Mass Air Flow Rate Measurement", 22, "\u2026Flow Rate Measurement",
         "Mass Air Flow Rate\u2026"},
        {"Base Pulse Fuel Closed-Loop Fine Correction", 22, "\u2026Fine Correction",
         "Base Pulse Fuel\u2026"},
        {"Supercalifragilistic", 8, "\u2026ilistic", "Superca\u2026"},
        {"Total Fuel Delivered", 20, "Total Fuel Delivered", "Total Fuel Delivered"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(keepingEnd(c.text, c.cells), c.end) << c.text;
        EXPECT_EQ(keepingStart(c.text, c.cells), c.start) << c.text;
    }
    // With '/' as the place to cut, the slash itself is kept after the ellipsis, whereas a blank
    // is dropped. "/try/ECMLOG.CSV" is 15 cells, 16 with the ellipsis.
    EXPECT_EQ(keepingEnd("scratch/try/ECMLOG.CSV", 16, '/'), "\u2026/try/ECMLOG.CSV");
}

TEST(FollowLayout, AFlatLinesRangeIsItsValue) {
    EXPECT_EQ(rangeText(128, 128), "128");
    // The ends are compared as they are written and not as numbers: both read "0.85", so a single
    // value is shown instead of "0.85..0.85".
    EXPECT_EQ(rangeText(0.851, 0.854), "0.85") << "one value as the label writes it";
    EXPECT_EQ(rangeText(700, 2210), "700..2210");
}

// Fewer rows a chart, then fewer charts, the chosen one always shown.
TEST(FollowLayout, FewerChartsOnFewerRowsTheChosenOneShown) {
    // Two rows above the charts and one for the keys leave 27 of 30, and 27 / 6 gives 4 each. With
    // 10 rows 7 are left, enough for three charts of the least height; the chosen one is number 7,
    // so the charts shown are 5 to 7.
    const FollowLayout roomy = followLayout(100, 30, 6, 0);
    EXPECT_EQ(roomy.chartRows, 4);
    EXPECT_EQ(roomy.shownCharts, 6u);
    const FollowLayout eight = followLayout(80, 24, kMostCharts, 0);
    EXPECT_EQ(eight.chartRows, kLeastChartRows);
    EXPECT_EQ(eight.shownCharts, kMostCharts);
    const FollowLayout short_ = followLayout(80, 10, kMostCharts, 7);
    EXPECT_EQ(short_.chartRows, kLeastChartRows);
    EXPECT_EQ(short_.shownCharts, 3u);
    EXPECT_EQ(short_.firstChart, 5u);
    EXPECT_EQ(followLayout(80, 24, 1, 0).labelWidth, 24);
    EXPECT_GT(followLayout(161, 25, 1, 0).labelWidth, 24) << "a wide terminal, a wider label";
}

// `count` cells of UTF-8 `line` from cell `first`.
std::string cellsAt(const std::string& line, int first, int count) {
    std::string out;
    // Starts before the first cell, because the first byte of the line moves it to 0. Bytes that
    // continue a character leave it alone and so are taken or left together with the byte that
    // began it.
    int cell = -1;
    for (unsigned char c : line) {
        if ((c & 0xC0) != 0x80) ++cell;
        if (cell >= first && cell < first + count) out += static_cast<char>(c);
    }
    return out;
}

// The log's longest names, eight charts of them and a flat line, in each
// size: every line exactly the width, each name whole or shortened at a
// word behind the ellipsis, a blank between label and chart, the flat
// line's range its value, the keys' line whole.
TEST(FollowLayout, EveryTerminalSizeFromEightyByTwentyFour) {
    const std::vector<std::string> names = {"Mass Air Flow Rate Measurement",
                                            "Base Pulse Fuel Closed-Loop Fine Correction",
                                            "Base Pulse Fuel Closed-Loop Coarse Correction",
                                            "Spark Advance w/r/t/ Reference Pulse", "Engine Speed"};
    FollowEvent drive = newDrive();
    for (std::size_t i = 0; i < names.size(); ++i) drive.columns[i] = {names[i], "g/s"};
    FollowState state;
    applyEvents(state, {drive, row(1), row(2)}, 2);  // every value 1 but engine speed
    FollowView view{
        .logName = "scratch/try/ECMLOG.CSV", .channels = {}, .selected = 0, .windowSeconds = 120};
    // Eight charts take the five names in turn, the sixth starting again with the first. The check
    // below finds each chart's name by the same remainder.
    for (std::size_t i = 0; i < kMostCharts; ++i)
        view.channels.push_back(kFirstDerived + static_cast<int>(i % names.size()));
    for (const auto& [width, height] :
         {std::pair{80, 24}, std::pair{80, 25}, std::pair{100, 30}, std::pair{161, 25}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        const auto lines = followScreen(state, view, 2, width, height);
        ASSERT_EQ(static_cast<int>(lines.size()), height);
        for (const std::string& line : lines) EXPECT_EQ(cellsOf(line), width) << line;
        EXPECT_EQ(lines[0].rfind("scratch/try/ECMLOG.CSV  |  logging", 0), 0u) << lines[0];
        EXPECT_NE(lines.back().find("a add  d drop"), std::string::npos) << lines.back();
        const FollowLayout layout = followLayout(width, height, view.channels.size(), 0);
        ASSERT_EQ(layout.shownCharts, kMostCharts);
        for (std::size_t chart = 0; chart < layout.shownCharts; ++chart) {
            // Charts start on row 2 and follow each other without a row between them, so the
            // height from `followLayout` gives the top of each; the screen must be drawn with that
            // same layout.
            const std::size_t top = 2 + chart * static_cast<std::size_t>(layout.chartRows);
            const std::string& name = names[chart % names.size()];
            // Cell 0 is for the mark of the chosen chart and the label's last cell is the blank
            // before the chart, so the name has labelWidth - 2 cells: 22 of 24. The padding is
            // then taken off to compare it with the name.
            std::string label = cellsAt(lines[top], 1, layout.labelWidth - 2);
            label.erase(label.find_last_not_of(' ') + 1);
            const bool whole = label == name;
            const bool atAWord = label.starts_with("\u2026") &&
                                 name.ends_with(" " + label.substr(std::string("\u2026").size()));
            EXPECT_TRUE(whole || atAWord) << "\"" << label << "\" of \"" << name << "\"";
            for (int r = 0; r < layout.chartRows; ++r) {
                const std::string& line = lines[top + static_cast<std::size_t>(r)];
                EXPECT_EQ(cellsAt(line, layout.labelWidth - 1, 1), " ") << line;
            }
        }
        EXPECT_EQ(lines[3].rfind("  1.00 g/s ", 0), 0u) << lines[3];
        // The range is on a chart's third row, which charts of two rows do not have. Of these
        // sizes only 100x30 gives more: 27 rows for eight charts are 3 each.
        if (layout.chartRows > 2) {
            EXPECT_EQ(lines[4].rfind("  1.00 ", 0), 0u) << lines[4];
        }
    }
}

TEST(FollowScreen, AChartsRangeAndLineAreOfItsWindowOnly) {
    FollowState state;
    applyEvents(state, {newDrive()}, 0);
    // Five minutes at 5000 RPM, then the last 30 s at 800 to 1200.
    for (int tenth = 0; tenth <= 3300; ++tenth) {
        // `tenth % 5` runs from 0 to 4, so the late speeds are 800, 900, 1000, 1100 and 1200. At
        // clock 330 the 30 s window begins at 300; a single sample from before it would raise the
        // range to 5000.
        const double t = tenth / 10.0;
        applyEvents(state, {row(t, t < 300 ? 5000 : 800 + (tenth % 5) * 100)}, t);
    }
    const FollowView view{
        .logName = "x", .channels = {kEngineSpeed}, .selected = 0, .windowSeconds = 30};
    const auto lines = followScreen(state, view, 330, 80, 25);
    EXPECT_EQ(lines[4].rfind("  800..1200 ", 0), 0u) << lines[4];
    bool atTheLeftEdge = false;  // the window's first slice drawn
    // Looks at the chart's rows only, leaving out the two at the top and the keys. Cell 24 is the
    // first one right of the 24-cell label at this width.
    for (std::size_t line = 2; line < lines.size() - 1; ++line)
        atTheLeftEdge = atTheLeftEdge || cellsAt(lines[line], 24, 1) != " ";
    EXPECT_TRUE(atTheLeftEdge);
}

// `before` with a line change's runs put in: what a terminal shows after it.
std::string changedLine(std::string before, const std::string& after, const LineChange& change) {
    if (change.whole) return after;
    for (auto run = change.runs.rbegin(); run != change.runs.rend(); ++run) {
        // Both start at the end of the line, since a run that reaches the last cell has no later
        // cell to stop at. They are found anew by cell for every run, because a replacement can
        // change the bytes: a blank has one and a braille cell three.
        std::size_t from = before.size(), to = before.size();
        int cell = 0;
        for (std::size_t at = 0; at < before.size(); ++at) {
            if ((before[at] & 0xC0) == 0x80) continue;
            if (cell == run->firstCell) from = at;
            if (cell == run->firstCell + run->cells) to = at;
            ++cell;
        }
        // The run's byte offsets belong to `after`, while `from` and `to` belong to `before`. The
        // two may differ even though the cells agree.
        before.replace(from, to - from, after, run->fromByte, run->toByte - run->fromByte);
    }
    return before;
}

TEST(FollowScreen, ALineChangeIsItsChangedCellsOnly) {
    const std::string braille1 = "\u2801", braille3 = "\u2803", ellipsis = "\u2026";
    struct Case {
        std::string before, after;
        bool same, whole;
        std::vector<std::pair<int, int>> runs;  // first cell, cells
    };
    // Runs count cells, not bytes: behind an ellipsis, the changed digit of "Flow 12" is cell 7.
    // Equal cells between two near changes are drawn along, so 1450 to 2459 is one run of 4
    // although the middle digits agree. Lines of unequal length, or with a character whose width
    // is not surely one cell, are drawn whole.
    const Case cases[] = {
        {"  1450 RPM  ", "  1450 RPM  ", true, false, {}},
        {"  1450 RPM  ", "  1460 RPM  ", false, false, {{4, 1}}},
        {"  950 RPM   ", "  1450 RPM  ", false, false, {{2, 8}}},
        // Far apart, two runs; a few cells apart, one.
        {"  1450 RPM        " + braille1,
         "  1460 RPM        " + braille3,
         false,
         false,
         {{4, 1}, {18, 1}}},
        {"  1450 RPM", "  1461 RPM", false, false, {{4, 2}}},
        {"  1450 RPM", "  2459 RPM", false, false, {{2, 4}}},
        // A braille cell for another, and for a blank: whole characters.
        {"x" + braille1 + braille1 + "y", "x" + braille1 + braille3 + "y", false, false, {{2, 1}}},
        {"x" + braille1 + " y", "x " + braille3 + "y", false, false, {{1, 2}}},
        // The same last byte in two different cells is not the same cell.
        {"\u2841", braille1, false, false, {{0, 1}}},
        {ellipsis + "Flow 12", ellipsis + "Flow 13", false, false, {{7, 1}}},
        // Different cells, or a character that may be wide or a control: whole.
        {"abc", "abcd", false, true, {}},
        {"\u65e5 1450", "\u65e5 1460", false, true, {}},
        {"a\tb 1450", "a\tb 1460", false, true, {}},
    };
    for (const Case& c : cases) {
        const LineChange change = lineChange(c.before, c.after);
        EXPECT_EQ(change.same, c.same) << c.after;
        EXPECT_EQ(change.whole, c.whole) << c.after;
        std::vector<std::pair<int, int>> runs;
        for (const CellRun& run : change.runs) runs.emplace_back(run.firstCell, run.cells);
        EXPECT_EQ(runs, c.runs) << c.after;
        // The runs listed above could be as expected and still carry wrong bytes, so they are also
        // put into the old line, which must give the new one exactly.
        EXPECT_EQ(changedLine(c.before, c.after, change), c.after) << c.after;
    }
}

// A follow's screens one after another, as rows come, keys are pressed, the
// window changes and the terminal is resized: each drawn from the last by
// its lines' changes alone is the screen made whole.
TEST(FollowScreen, EachScreenIsTheLastWithItsChangesPutIn) {
    FollowState state;
    FollowView view{.logName = "ECMLOG.CSV",
                    .channels = defaultFollowChannels(),
                    .selected = 0,
                    .windowSeconds = 30};
    struct Step {
        int rows;  // a row each tenth of a second
        int key;   // pressed after them (0: none)
        int width, height;
    };
    // The sizes and keys are in an order that matters: charts are added and dropped between
    // resizes, and 70x20 is below the least size, so the screen goes to the advice text and back
    // to charts.
    const Step steps[] = {
        {1, 0, 80, 25},         {1, 0, 80, 25},     {40, 0, 80, 25},  {1, kKeyDown, 80, 25},
        {5, kKeyRight, 80, 25}, {300, '+', 80, 25}, {1, 'a', 80, 25}, {20, 0, 100, 30},
        {1, 'd', 100, 30},      {1, '-', 80, 24},   {600, 0, 80, 24}, {1, 0, 70, 20},
        {1, 0, 80, 25},
    };
    applyEvents(state, {newDrive()}, 0);
    double t = 0;
    int n = 0;
    std::vector<std::string> shown;
    int shownWidth = 0, shownHeight = 0;
    for (const Step& step : steps) {
        for (int i = 0; i < step.rows; ++i, ++n) {
            t += 0.1;
            applyEvents(state, {row(t, 800 + (n * 37) % 1500)}, t);
            // After every 97th row logging goes off, so the charts also have gaps to draw. `n`
            // runs on over all the steps, which keeps this and the speeds from starting again with
            // each step.
            if (n % 97 == 96) applyEvents(state, {off()}, t);
        }
        if (step.key != 0) static_cast<void>(applyKey(view, step.key));
        const auto screen = followScreen(state, view, t, step.width, step.height);
        // A new size starts from empty lines, as a cleared terminal would. An empty line has
        // another count of cells than the screen's, so each line is then drawn whole.
        if (step.width != shownWidth || step.height != shownHeight) shown.assign(screen.size(), "");
        for (std::size_t line = 0; line < screen.size(); ++line)
            shown[line] =
                changedLine(shown[line], screen[line], lineChange(shown[line], screen[line]));
        EXPECT_EQ(shown, screen) << "after " << n << " rows";
        shownWidth = step.width;
        shownHeight = step.height;
    }
}

TEST(FollowKeys, PickTheChartsTheirColumnsAndTheWindow) {
    FollowView view{
        .logName = "x", .channels = defaultFollowChannels(), .selected = 0, .windowSeconds = 120};
    EXPECT_EQ(applyKey(view, kKeyDown), KeyOutcome::Changed);
    EXPECT_EQ(view.selected, 1u);
    // The right key moves the chosen chart to the next column and '[' does the same as the left
    // key, so the two together bring it back to kAirFlow. Only the chosen chart's channel changes.
    EXPECT_EQ(applyKey(view, kKeyRight), KeyOutcome::Changed);
    EXPECT_EQ(view.channels[1], kAirFlow + 1);
    EXPECT_EQ(applyKey(view, '['), KeyOutcome::Changed);
    EXPECT_EQ(view.channels[1], kAirFlow);
    view.channels[0] = kFirstDerived;
    view.selected = 0;
    static_cast<void>(applyKey(view, kKeyLeft));  // the view is checked, not the outcome
    EXPECT_EQ(view.channels[0], kLastDerived) << "the columns go round";
    // At the first chart the key still counts as handled and returns Changed, though the choice
    // stays at 0. Ignored is for keys that mean nothing here, such as 'x'.
    EXPECT_EQ(applyKey(view, kKeyUp), KeyOutcome::Changed);
    EXPECT_EQ(view.selected, 0u) << "no chart above the first";
    static_cast<void>(applyKey(view, '+'));  // the view is checked, not the outcome
    EXPECT_EQ(view.windowSeconds, 300);
    // Past the longest window; the view is checked, not the outcomes.
    static_cast<void>(applyKey(view, '+'));
    static_cast<void>(applyKey(view, '+'));
    EXPECT_EQ(view.windowSeconds, 600) << "the longest window is the last";
    // Six presses are more than the windows there are between 600 and 30 s, so the last ones show
    // that the shortest window holds and does not go round as the columns do.
    for (int i = 0; i < 6; ++i) static_cast<void>(applyKey(view, '-'));  // as above
    EXPECT_EQ(view.windowSeconds, 30);
    EXPECT_EQ(applyKey(view, 'x'), KeyOutcome::Ignored);
    EXPECT_EQ(applyKey(view, 'Q'), KeyOutcome::Quit);
    EXPECT_EQ(applyKey(view, 'q'), KeyOutcome::Quit);
}

TEST(FollowKeys, ChartsAreAddedUpToEightAndDroppedDownToOne) {
    FollowView view{.logName = "x", .channels = {kCoolant}, .selected = 0, .windowSeconds = 120};
    // The key press in the condition does the work, and the loop ends by the outcome alone: at
    // kMostCharts 'a' must stop returning Changed. Each added chart becomes the chosen one, so the
    // last is chosen at the end.
    while (applyKey(view, 'a') == KeyOutcome::Changed) {
    }
    EXPECT_EQ(view.channels.size(), kMostCharts);
    EXPECT_EQ(view.selected, kMostCharts - 1);
    // Dropping starts at the last chart, and the choice must move up with each drop to stay within
    // the list. The last chart left cannot be dropped, so there is always one to choose.
    while (applyKey(view, 'd') == KeyOutcome::Changed) {
    }
    EXPECT_EQ(view.channels.size(), 1u);
    EXPECT_EQ(view.selected, 0u);
}

}  // namespace
}  // namespace ecm::ecmlog
