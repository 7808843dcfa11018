// A folder of drives followed: the newest by the drive's start (its name),
// an empty folder told as no log, a new drive's file taken from its start;
// and a log's writer's lock looked at only where the log is quiet.
#include "cli/folder_source.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "follow/follow_folder.h"
#include "follow/follow_terminal.h"

namespace ecm::ecmlog {
namespace {

// newestDrive takes names with their folder in front and gives one back whole, or an empty text
// where none of them is a drive's.
TEST(FollowFolder, TheNewestDriveIsTheLastByItsStart) {
    struct Case {
        std::vector<std::string> names;
        const char* newest;
    };
    // Among dated names byte order agrees with the order of the starts: '.' sorts before the
    // digits and '_', so 193205.csv beats 1932.csv and 193205_2.csv beats 193205.csv, while
    // 1933.csv beats the longer 193259.csv at its fourth digit. ZZZ.csv and the .tmp name would
    // sort last, yet must not win.
    const Case cases[] = {
        {{}, ""},
        {{"d/notes.txt", "d/ecm.def"}, ""},
        {{"d/2027-01-04-1932.csv", "d/2027-01-05-0801.csv", "d/2026-12-31-2359.csv"},
         "d/2027-01-05-0801.csv"},
        {{"d/2027-01-04-1932.csv", "d/2027-01-04-193205.csv"}, "d/2027-01-04-193205.csv"},
        {{"d/2027-01-04-193205_2.csv", "d/2027-01-04-193205.csv"}, "d/2027-01-04-193205_2.csv"},
        {{"d/2027-01-04-193259.csv", "d/2027-01-04-1933.csv"}, "d/2027-01-04-1933.csv"},
        {{"d/2027-01-04-1932.csv", "d/ZZZ.csv", "d/2027-01-04-1932.csv.tmp"},
         "d/2027-01-04-1932.csv"},
    };
    for (const Case& c : cases) EXPECT_EQ(newestDrive(c.names), c.newest) << c.newest;
}

// One source lives through the whole test, since each read depends on where the one before
// stopped.
TEST(FolderSource, WaitsInAnEmptyFolderAndMovesToEachNewDrive) {
    const std::filesystem::path folder =
        std::filesystem::path(::testing::TempDir()) / "folder_source_test";
    // Files left by an earlier run would end the empty-folder step at once, and the appending
    // writes below would add to them.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    // Appends, so a second write to a name grows that drive; the stream closes with the statement,
    // which puts the bytes in the file before the next read.
    const auto write = [&](const std::string& name, const std::string& text) {
        std::ofstream(folder / name, std::ios::binary | std::ios::app) << text;
    };
    FolderSource source(folder.string(), [](const FileStamp&) { return WriterLock::Held; });

    Result<LogChunk> chunk = source.read();
    ASSERT_TRUE(chunk) << chunk.problem();
    EXPECT_TRUE(chunk->missing && chunk->folder) << "no drive yet";

    write("2027-01-04-1932.csv", "first drive\n");
    chunk = source.read();
    ASSERT_TRUE(chunk) << chunk.problem();
    // Set for the first drive too, not only on a change from one drive to another.
    EXPECT_TRUE(chunk->replaced);
    EXPECT_EQ(chunk->bytes, "first drive\n");
    EXPECT_EQ(chunk->writer, WriterLock::Held);
    write("2027-01-04-1932.csv", "row\n");
    chunk = source.read();
    ASSERT_TRUE(chunk);
    EXPECT_FALSE(chunk->replaced);
    EXPECT_EQ(chunk->bytes, "row\n");

    write("notes.txt", "not a drive\n");
    write("2027-01-04-2015.csv", "second drive\n");
    chunk = source.read();
    ASSERT_TRUE(chunk);
    EXPECT_TRUE(chunk->replaced) << "the next drive, from its start";
    EXPECT_EQ(chunk->bytes, "second drive\n");
    EXPECT_EQ(source.drive(), (folder / "2027-01-04-2015.csv").string());
    std::filesystem::remove_all(folder);
}

TEST(LogFileSource, LooksAtTheLockOnOpeningAndWhenNothingCame) {
    const std::filesystem::path log =
        std::filesystem::path(::testing::TempDir()) / "log_file_source_test.csv";
    std::filesystem::remove(log);
    const auto write = [&](const std::string& text) {
        std::ofstream(log, std::ios::binary | std::ios::app) << text;
    };
    // The lambda holds both by reference: looks counts its calls, and a step changes the next
    // answer through lock.
    int looks = 0;
    WriterLock lock = WriterLock::Held;
    LogFileSource source(log.string(), [&](const FileStamp&) {
        ++looks;
        return lock;
    });
    struct Step {
        const char* written;  // before the read
        WriterLock lockNow;
        int looksAfter;
        WriterLock told;
    };
    // Steps two and three set Gone while Held is still expected, so a look made too early shows
    // both in the count and in the answer. The last step shows that Gone is not final.
    const Step steps[] = {
        {"heading\n", WriterLock::Held, 1, WriterLock::Held},  // opened: looked at
        {"row\n", WriterLock::Gone, 1, WriterLock::Held},      // bytes came: the last answer
        {"row\n", WriterLock::Gone, 1, WriterLock::Held},
        {"", WriterLock::Gone, 2, WriterLock::Gone},  // quiet: looked at again
        {"", WriterLock::Held, 3, WriterLock::Held},
    };
    for (const Step& step : steps) {
        // An empty text adds no bytes, which makes the step a quiet one.
        write(step.written);
        lock = step.lockNow;
        const Result<LogChunk> chunk = source.read();
        ASSERT_TRUE(chunk) << chunk.problem();
        EXPECT_EQ(chunk->bytes, step.written);
        EXPECT_EQ(looks, step.looksAfter) << step.written;
        EXPECT_EQ(chunk->writer, step.told) << step.written;
    }
    std::filesystem::remove(log);
}

}  // namespace
}  // namespace ecm::ecmlog
