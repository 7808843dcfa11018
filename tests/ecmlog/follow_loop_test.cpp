// follow's loop with a scripted log, screen and clock: what reaches the
// screen as the log grows, goes still, is replaced; the columns named on the
// command line; Q and a stop signal; a failing log.
#include "follow/follow_loop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <string>
#include <vector>

#include "channels/derived_values.h"
#include "log_writer.h"

namespace ecm::ecmlog {
namespace {

using testing::LogWriter;
using testing::Packet;

// Each read gives the next scripted chunk (nothing once they run out), each
// with the writer's lock as `writer` says.
class ScriptedLog : public FollowSource {
  public:
    std::deque<Result<LogChunk>> chunks;
    WriterLock writer = WriterLock::Unknown;
    Result<LogChunk> read() override {
        Result<LogChunk> next = LogChunk{};
        if (!chunks.empty()) {
            next = chunks.front();
            chunks.pop_front();
        }
        if (next) next->writer = writer;
        return next;
    }
};

// Keys by pass (-1 none); each wait moves the clock on by its length.
class ScriptedScreen : public FollowDisplay {
  public:
    explicit ScriptedScreen(double& clock) : clock_(clock) {}
    std::deque<int> keys;
    // Runs parallel to shownAt: shown[i] was drawn when the clock read shownAt[i].
    std::vector<std::vector<std::string>> shown;
    std::vector<double> shownAt;  // the clock at each
    int passes = 0;
    // A negative count means no stop is ever requested.
    int stopAfterPasses = -1;
    int width() const override { return 80; }
    int height() const override { return 25; }
    void show(const std::vector<std::string>& lines) override {
        shown.push_back(lines);
        shownAt.push_back(clock_);
    }
    int waitForKey(double seconds) override {
        // Adding 0.1 over and over drifts in binary floating point, so a limit could be missed by
        // a hair and a redraw land one tick late. Rounding keeps the sums at the nearest value to
        // 100.1, 100.2 and so on.
        clock_ =
            std::round((clock_ + seconds) * 1000) / 1000;  // whole milliseconds, as a clock ticks
        ++passes;
        // An exhausted script presses Q, so a loop that honours Q ends even in a test that queues
        // no keys. With n keys queued, Q comes at wait n + 1.
        if (keys.empty()) return 'q';
        const int key = keys.front();
        keys.pop_front();
        return key;
    }
    bool stopRequested() const override {
        return stopAfterPasses >= 0 && passes >= stopAfterPasses;
    }

  private:
    // The same variable the loop's clock function reads, so time passes for the loop only when it
    // waits here.
    double& clock_;
};

// The line ends keep a search from matching across two screen rows.
std::string screenText(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// Builds a log whose rows lie 0.1 s apart, with byte 7 rising by one a row: drive(40, 3) holds 40,
// 41 and 42. The other bytes stay zero. Start plus rows must stay within a byte.
std::string drive(float startSpeedByte, int rows) {
    LogWriter writer(testing::shippedDefinitions(), false);
    writer.loggingOn();
    for (int n = 0; n < rows; ++n) {
        Packet bytes{};
        bytes[7] = static_cast<std::uint8_t>(startSpeedByte + static_cast<float>(n));  // coolant
        writer.packet(0.1f * static_cast<float>(n), bytes);
    }
    return writer.text();
}

LogChunk chunk(std::string bytes, bool replaced = false) {
    LogChunk c;
    c.bytes = std::move(bytes);
    c.replaced = replaced;
    return c;
}

// The screen holds a reference to clock, and the seams refer to log and screen and capture this,
// so a Rig must stay where it was built: a copy would still drive the original. The clock must
// also be declared before the screen that binds to it.
struct Rig {
    double clock = 100;
    ScriptedLog log;
    ScriptedScreen screen{clock};
    std::vector<FollowEvent> handedOn;
    FollowSeams seams{log, screen, [this] { return clock; },
                      [this](const FollowState&, const std::vector<FollowEvent>& events) {
                          // Appends, so the events of all passes add up in order across the run.
                          handedOn.insert(handedOn.end(), events.begin(), events.end());
                      }};
};

TEST(FollowLoop, RowsReachTheScreenAsTheLogGrowsAndAPartialRowWaits) {
    Rig rig;
    const std::string text = drive(40, 3);
    // Two whole rows and a cut third arrive at 100.0 s, nothing at 100.1, and the missing three
    // characters at 100.2.
    rig.log.chunks = {chunk(text.substr(0, text.size() - 3)), chunk(""),
                      chunk(text.substr(text.size() - 3))};
    rig.screen.keys = {-1, -1, -1};
    ASSERT_TRUE(runFollow(
        rig.seams,
        FollowView{
            .logName = "ECMLOG.CSV", .channels = {kCoolant}, .selected = 0, .windowSeconds = 120},
        {}));
    // Drawn at once, then again with the row whose line end came, a fifth of a second on.
    ASSERT_EQ(rig.screen.shown.size(), 2u);
    EXPECT_NEAR(rig.screen.shownAt[1] - rig.screen.shownAt[0], kLeastRedraw, 1e-9);
    EXPECT_NE(screenText(rig.screen.shown[0]), screenText(rig.screen.shown[1]));
    EXPECT_NE(screenText(rig.screen.shown[1]).find("Coolant Temperature"), std::string::npos);
    int rows = 0;
    for (const FollowEvent& event : rig.handedOn) rows += event.kind == FollowEvent::Kind::Row;
    // Three, not four: the cut row is handed on once, when complete.
    EXPECT_EQ(rows, 3);
}

TEST(FollowLoop, AKeyIsAnsweredAtOnceAndAStillScreenOnceASecond) {
    Rig rig;
    rig.log.chunks = {chunk(drive(40, 3))};
    // The key comes back from the second wait, at 100.2 s. The idle ticks after it last longer
    // than a second, leaving room for the next unprompted redraw.
    rig.screen.keys = {-1, kKeyDown, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    ASSERT_TRUE(runFollow(rig.seams, FollowView{}, {}));
    ASSERT_GE(rig.screen.shown.size(), 3u);
    EXPECT_NEAR(rig.screen.shownAt[1] - rig.screen.shownAt[0], 0.2, 1e-9)
        << "the key after the second tick";
    EXPECT_NEAR(rig.screen.shownAt[2] - rig.screen.shownAt[1], kMostRedraw, 1e-9);
}

TEST(FollowLoop, SaysWhenTheLogStaysStill) {
    Rig rig;
    rig.log.chunks = {chunk(drive(40, 3))};
    rig.screen.keys = std::deque<int>(45, -1);  // four and a half seconds of ticks
    ASSERT_TRUE(runFollow(rig.seams, FollowView{}, {}));
    for (std::size_t i = 0; i < rig.screen.shown.size(); ++i) {
        if (rig.screen.shownAt[i] < 100 + kStillSeconds - 1e-9) {
            EXPECT_EQ(screenText(rig.screen.shown[i]).find("no rows for"), std::string::npos);
        }
    }
    EXPECT_NE(screenText(rig.screen.shown.back()).find("no rows for 4 s; whether ecmlink runs"),
              std::string::npos)
        << screenText(rig.screen.shown.back());
}

// The source's word on the writer's lock is what the still screen says.
TEST(FollowLoop, TheWritersLockSaysWhatAStillLogMeans) {
    struct Case {
        WriterLock writer;
        const char* state;
        const char* still;
    };
    const Case cases[] = {
        {WriterLock::Held, "|  no rows  |", "no rows for 4 s: the ECM link may be lost"},
        {WriterLock::Gone, "|  ecmlink ended  |",
         "no rows for 4 s: ecmlink ended, the log is closed"},
        {WriterLock::Unknown, "|  no rows  |",
         "no rows for 4 s; whether ecmlink runs is not known"},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.log.writer = c.writer;
        rig.log.chunks = {chunk(drive(40, 3))};
        rig.screen.keys = std::deque<int>(45, -1);
        ASSERT_TRUE(runFollow(rig.seams, FollowView{}, {}));
        const std::string last = screenText(rig.screen.shown.back());
        EXPECT_NE(last.find(c.state), std::string::npos) << last;
        EXPECT_NE(last.find(c.still), std::string::npos) << last;
    }
}

TEST(FollowLoop, AReplacedLogStartsOverAndSaysSo) {
    Rig rig;
    const std::string old = drive(40, 5);
    // Cutting four characters leaves four whole rows and a partial fifth, then the replacement
    // brings two rows of its own.
    rig.log.chunks = {chunk(old.substr(0, old.size() - 4)), chunk(drive(90, 2), true)};
    rig.screen.keys = {-1, -1, -1};
    ASSERT_TRUE(runFollow(rig.seams, FollowView{}, {}));
    const std::string last = screenText(rig.screen.shown.back());
    EXPECT_NE(last.find("started over"), std::string::npos) << last;
    int drives = 0, rows = 0;
    for (const FollowEvent& event : rig.handedOn) {
        drives += event.kind == FollowEvent::Kind::NewDrive;
        rows += event.kind == FollowEvent::Kind::Row;
    }
    EXPECT_EQ(drives, 2);
    EXPECT_EQ(rows, 4 + 2) << "the old file's partial row is dropped with it";
}

TEST(FollowLoop, ColumnsNamedOnTheCommandLineAreFoundInTheHeading) {
    Rig rig;
    rig.log.chunks = {chunk(drive(40, 2))};
    // No keys are queued, so the first wait ends the run after one read. The lower-case name must
    // still match its heading, and the first name given becomes the selected column, marked with
    // ">".
    ASSERT_TRUE(runFollow(rig.seams, FollowView{}, {"battery voltage", "Engine Speed"}));
    const std::string text = screenText(rig.screen.shown.back());
    EXPECT_NE(text.find(">Battery Voltage"), std::string::npos) << text;
    EXPECT_NE(text.find(" Engine Speed"), std::string::npos);
    EXPECT_EQ(text.find("Coolant"), std::string::npos);
}

TEST(FollowLoop, AnUnknownColumnNameEndsItWithTheNamesThereAre) {
    Rig rig;
    rig.log.chunks = {chunk(drive(40, 2))};
    // The names can only be checked against a heading, so the log has to be supplied for this to
    // fail.
    const Status done = runFollow(rig.seams, FollowView{}, {"Boost"});
    ASSERT_FALSE(done);
    EXPECT_NE(done.problem().find("no column \"Boost\""), std::string::npos) << done.problem();
    EXPECT_NE(done.problem().find("Engine Speed"), std::string::npos);
}

TEST(FollowLoop, AStopSignalEndsItAndAFailingLogEndsItWithTheReason) {
    Rig stopped;
    // Far more keys than passes, so that Q from an empty script cannot be what ends the run.
    stopped.screen.keys = std::deque<int>(100, -1);
    stopped.screen.stopAfterPasses = 2;
    ASSERT_TRUE(runFollow(stopped.seams, FollowView{}, {}));
    EXPECT_EQ(stopped.screen.passes, 2);

    Rig failing;
    failing.log.chunks = {
        Result<LogChunk>(Failure{"cannot read ECMLOG.CSV: Input/output error", 5})};
    const Status done = runFollow(failing.seams, FollowView{}, {});
    EXPECT_EQ(done.problem(), "cannot read ECMLOG.CSV: Input/output error");
}

TEST(FollowLoop, AMissingLogIsWaitedFor) {
    Rig rig;
    LogChunk missing;
    missing.missing = true;
    // The log goes from absent to present but empty, then gains its heading and one row at the
    // third read.
    rig.log.chunks = {missing, chunk(""), chunk(drive(40, 1))};
    rig.screen.keys = {-1, -1, -1};
    ASSERT_TRUE(runFollow(
        rig.seams,
        FollowView{.logName = "ECMLOG.CSV", .channels = {}, .selected = 0, .windowSeconds = 120},
        {}));
    EXPECT_NE(screenText(rig.screen.shown[0]).find("no log at ECMLOG.CSV yet"), std::string::npos);
    EXPECT_NE(screenText(rig.screen.shown[1]).find("logging"), std::string::npos);
}

}  // namespace
}  // namespace ecm::ecmlog
