// The log's changes as the system tells them, on real files in a folder of
// their own: a write, a log that comes later or is replaced, a folder's
// files; and where none can be told, follow's loop looking by time.
#include "cli/log_watch.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace ecm::ecmlog {
namespace {

namespace fs = std::filesystem;

// Far longer than a notification takes: only a bound for a failing test.
constexpr int kAtMostMs = 5000;

bool readable(const LogWatch& watch, int withinMs) {
    pollfd ready{watch.descriptor(), POLLIN, 0};
    return ::poll(&ready, 1, withinMs) == 1 && (ready.revents & POLLIN) != 0;
}

void append(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::app | std::ios::binary);
    out << text;
}

class LogWatchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/ecmlog-watch-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        folder_ = name;
        log_ = folder_ + "/ECMLOG.CSV";
    }
    void TearDown() override { fs::remove_all(folder_); }
    std::string folder_, log_;
};

TEST_F(LogWatchTest, AWriteToTheLogIsToldAndTakenOnce) {
    append(log_, "heading\n");
    LogWatch watch(log_);
    ASSERT_TRUE(watch.notifies());
    EXPECT_FALSE(readable(watch, 0)) << "nothing written yet";
    append(log_, "a row\n");
    ASSERT_TRUE(readable(watch, kAtMostMs));
    watch.take();
    EXPECT_FALSE(readable(watch, 0)) << "taken";
    append(log_, "another\n");
    EXPECT_TRUE(readable(watch, kAtMostMs));
}

TEST_F(LogWatchTest, ALogThatComesLaterOrIsReplacedIsWatchedInItsTurn) {
    LogWatch watch(log_);
    ASSERT_TRUE(watch.notifies());
    append(log_, "heading\n");  // the name comes
    ASSERT_TRUE(readable(watch, kAtMostMs));
    watch.take();
    append(log_, "a row\n");
    ASSERT_TRUE(readable(watch, kAtMostMs)) << "its writes are told";
    watch.take();

    const std::string next = folder_ + "/next.csv";
    append(next, "another drive\n");
    watch.take();  // next.csv's own coming, in the log's folder
    ASSERT_EQ(std::rename(next.c_str(), log_.c_str()), 0);
    ASSERT_TRUE(readable(watch, kAtMostMs)) << "the replacing";
    watch.take();
    append(log_, "its row\n");
    EXPECT_TRUE(readable(watch, kAtMostMs)) << "the new file's writes are told";
}

TEST_F(LogWatchTest, AFolderFollowedHasEachOfItsFilesWritesTold) {
    append(folder_ + "/a.csv", "heading\n");
    LogWatch watch(folder_);
    ASSERT_TRUE(watch.notifies());
    append(folder_ + "/a.csv", "a row\n");
    ASSERT_TRUE(readable(watch, kAtMostMs));
    watch.take();
    append(folder_ + "/b.csv", "a new drive\n");
    EXPECT_TRUE(readable(watch, kAtMostMs));
}

// Scripted passes of the loop: the wait each asked for.
class Ticks : public FollowDisplay {
  public:
    std::vector<double> asked;
    int width() const override { return 80; }
    int height() const override { return 25; }
    void show(const std::vector<std::string>&) override {}
    int waitForKey(double seconds) override {
        asked.push_back(seconds);
        return asked.size() < 5 ? -1 : 'q';
    }
    bool stopRequested() const override { return false; }
};

class NoLog : public FollowSource {
  public:
    Result<LogChunk> read() override {
        LogChunk none;
        none.missing = true;
        return none;
    }
};

TEST_F(LogWatchTest, WhereNothingCanBeToldFollowLooksByTime) {
    LogWatch watch(folder_ + "/no such folder/ECMLOG.CSV");
    EXPECT_FALSE(watch.notifies());
    EXPECT_EQ(watch.descriptor(), -1);
    watch.take();  // nothing to take, and no harm
    NoLog log;
    Ticks ticks;
    double clock = 0;
    const FollowSeams seams{log, ticks, [&clock] { return clock += kFollowTick; }, {}, &watch};
    ASSERT_TRUE(runFollow(seams, FollowView{}, {}));
    ASSERT_EQ(ticks.asked.size(), 5u);
    for (const double seconds : ticks.asked) EXPECT_DOUBLE_EQ(seconds, kFollowTick);
}

}  // namespace
}  // namespace ecm::ecmlog
