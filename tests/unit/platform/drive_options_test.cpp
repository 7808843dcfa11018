// The headless logger's command line, and the look at its folder.
#include "platform/linux/drive_options.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace ecm::posix {
namespace {

// The option counts in both spellings, with its value as the next argument or after "=", and at
// any position in the list. The whole name must match: "--log-drive" is not enough.
TEST(DriveOptions, TheLoggerIsAskedForByItsOption) {
    const std::vector<std::vector<std::string_view>> asks = {
        {"--log-drives", "d"}, {"--end-silence", "3", "--log-drives=d"}};
    for (const auto& args : asks) EXPECT_TRUE(asksForDriveLogger(args)) << args.front();
    const std::vector<std::vector<std::string_view>> doNot = {
        {}, {"--help"}, {"--log-drive", "d"}, {"--end-silence", "3"}};
    // No args.front() in the message here: the first list is empty, and front() of an empty vector
    // is undefined.
    for (const auto& args : doNot) EXPECT_FALSE(asksForDriveLogger(args));
}

TEST(DriveOptions, ReadsTheFolderAndTheSilence) {
    struct Case {
        std::vector<std::string_view> args;
        const char* folder;
        double silence;
    };
    // The first case gives no --end-silence, so its 10 is the default. 1 and 3600 are the two ends
    // of the accepted range, both included.
    const Case cases[] = {
        {{"--log-drives", "/var/lib/drives"}, "/var/lib/drives", 10},
        {{"--log-drives=d", "--end-silence=2.5"}, "d", 2.5},
        {{"--end-silence", "3600", "--log-drives", "x y"}, "x y", 3600},
        {{"--log-drives", "d", "--end-silence", "1"}, "d", 1},
    };
    for (const Case& c : cases) {
        // Fresh options for each case, so that a silence read in one cannot pass for the default
        // in another.
        DriveOptions o;
        const Status parsed = parseDriveOptions(c.args, o);
        ASSERT_TRUE(parsed) << parsed.problem();
        EXPECT_EQ(o.folder, c.folder);
        // Comparing doubles exactly works because 10, 2.5, 3600 and 1 all have exact binary forms.
        EXPECT_EQ(o.endSilenceSeconds, c.silence) << c.folder;
    }
}

TEST(DriveOptions, RefusesWhatItCannotUseWithTheReason) {
    struct Case {
        std::vector<std::string_view> args;
        const char* problem;
    };
    // "1e2" would be 100, well within the range, yet is refused for its form. A missing value and
    // an empty one get different messages.
    const Case cases[] = {
        {{"--log-drives"}, "--log-drives needs a value"},
        {{"--log-drives="}, "--log-drives needs the folder the drives go into"},
        {{"--log-drives", "a", "--log-drives", "b"}, "--log-drives is given twice"},
        {{"--log-drives", "a", "--end-silence", "0.5"},
         "--end-silence needs seconds from 1 to 3600, not \"0.5\""},
        {{"--log-drives", "a", "--end-silence", "3601"}, "--end-silence needs seconds"},
        {{"--log-drives", "a", "--end-silence", "1e2"}, "--end-silence needs seconds"},
        {{"--log-drives", "a", "--end-silence=5", "--end-silence=6"},
         "--end-silence is given twice"},
        {{"--log-drives", "a", "--help"}, "unknown argument \"--help\" with --log-drives"},
        {{"--log-drives", "a", "extra"}, "unknown argument \"extra\" with --log-drives"},
    };
    for (const Case& c : cases) {
        DriveOptions o;
        // A marker: most cases hold a good folder "a" before the bad argument, and a failed parse
        // must not let it reach the caller's options.
        o.folder = "untouched";
        const Status parsed = parseDriveOptions(c.args, o);
        ASSERT_FALSE(parsed) << c.problem;
        // A search, not a comparison, so a case may give just part of the message, as those for
        // "3601" and "1e2" do.
        EXPECT_NE(parsed.problem().find(c.problem), std::string::npos) << parsed.problem();
        EXPECT_EQ(o.folder, "untouched");
    }
}

TEST(DriveOptions, TheFolderMustBeAFolderThisUserMayWriteIn) {
    // mkdtemp writes the final name over the six X's, so it needs a writable string, and pattern
    // holds the real path afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "ecm-drives-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path dir = pattern;
    EXPECT_TRUE(checkDriveFolder(dir.string()));
    const Status missing = checkDriveFolder((dir / "none").string());
    EXPECT_EQ(missing.problem(),
              "the drive folder " + (dir / "none").string() + ": No such file or directory");
    const std::filesystem::path file = dir / "file";
    {
        std::FILE* f = std::fopen(file.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    // The file exists, so the refusal rests on its kind and carries no system error text, unlike
    // the missing folder above.
    EXPECT_EQ(checkDriveFolder(file.string()).problem(),
              "the drive folder " + file.string() + " is not a folder");
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace ecm::posix
