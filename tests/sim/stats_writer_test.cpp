// The stats writer in-process: its thread against the test's reads of the
// file. The destructor joins the thread, so once a writer is gone its file
// and its error stream may be read without a wait.
#include "stats_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace ecm::sim {
namespace {

std::string tempPath(const std::string& name) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::filesystem::path dir =
        std::filesystem::path(::testing::TempDir()) /
        ("statswriter_" + std::to_string(getpid()) + "_" + info->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

// The file's text, or nothing when there is no file.
std::optional<std::string> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Figures that all hold `n`, so a file made of two sets would not match any.
SimStats allAt(std::uint64_t n) {
    SimStats s;
    s.dataStreamRequests = s.memoryReadRequests = s.badChecksumRequests = s.unknownBytes = n;
    s.repliesSent = s.bytesReceived = s.bytesSent = s.echoBytesSent = n;
    s.faults.fill(n);
    return s;
}

TEST(StatsWriter, TheLastFiguresHandedOverAreInTheFileOnceItIsGone) {
    struct Case {
        const char* what;
        std::uint64_t posts;  // figures 1 to posts, handed over back to back
    };
    const Case cases[] = {
        {"one set", 1},
        {"two sets: the second, never the older one", 2},
        {"a burst the thread cannot keep up with: coalesced into the last", 5'000},
    };
    for (const Case& c : cases) {
        const std::string path = tempPath("stats.txt");
        std::ostringstream errors;
        {
            StatsWriter writer(path, errors);
            for (std::uint64_t n = 1; n <= c.posts; ++n) writer.post(allAt(n));
        }
        EXPECT_EQ(readFile(path), formatStats(allAt(c.posts))) << c.what;
        EXPECT_EQ(errors.str(), "") << c.what;
        EXPECT_FALSE(std::filesystem::exists(path + ".tmp")) << c.what;
    }
}

TEST(StatsWriter, NothingHandedOverWritesNoFile) {
    const std::string path = tempPath("stats.txt");
    std::ostringstream errors;
    { StatsWriter writer(path, errors); }
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(errors.str(), "");
}

// Each look, taken while the thread may be writing, finds no file yet or a
// whole one, and never figures older than a look before found.
TEST(StatsWriter, AReaderNeverSeesHalfAFileNorOlderFigures) {
    constexpr std::uint64_t kPosts = 3'000;
    const std::string path = tempPath("stats.txt");
    std::ostringstream errors;
    std::uint64_t newest = 0;
    std::uint64_t wholeFiles = 0;
    {
        StatsWriter writer(path, errors);
        for (std::uint64_t n = 1; n <= kPosts; ++n) {
            writer.post(allAt(n));
            const std::optional<std::string> text = readFile(path);
            if (!text) {
                ASSERT_EQ(newest, 0u) << "the file went away after look " << n;
                continue;
            }
            const std::string first = "requests_data_stream=";
            ASSERT_EQ(text->rfind(first, 0), 0u) << *text;
            const std::uint64_t found = std::stoull(text->substr(first.size()));
            ASSERT_EQ(*text, formatStats(allAt(found))) << "look " << n;
            ASSERT_GE(found, newest) << "look " << n;
            ASSERT_LE(found, n) << "look " << n;
            newest = found;
            wholeFiles += 1;
        }
    }
    EXPECT_EQ(readFile(path), formatStats(allAt(kPosts)));
    EXPECT_EQ(errors.str(), "");
    RecordProperty("whole_files_seen", static_cast<int>(wholeFiles));
}

TEST(StatsWriter, AFailureToWriteIsReportedOnce) {
    // Each set is written alone, so each is a failure of its own.
    const std::string path = tempPath("no-such-folder/stats.txt");
    std::ostringstream errors;
    {
        StatsWriter writer(path, errors);
        for (std::uint64_t n = 1; n <= 3; ++n) {
            writer.post(allAt(n));
            writer.waitUntilWritten();
        }
    }
    EXPECT_EQ(errors.str(), "ecmsim: cannot write " + path + ".tmp (stats not updated)\n");
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(StatsWriter, AnEmptyPathWritesNothing) {
    std::ostringstream errors;
    {
        StatsWriter writer("", errors);
        writer.post(allAt(1));
    }
    EXPECT_EQ(errors.str(), "");
}

}  // namespace
}  // namespace ecm::sim
