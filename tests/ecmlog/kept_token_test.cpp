// The page's kept token: made once and kept (mode 600), the same on every
// later start, replaced when asked or when the file is unfit.
#include "cli/kept_token.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace ecm::ecmlog {
namespace {

namespace fs = std::filesystem;

// Gives each test a new folder of its own. The token path lies two folders below it, and neither
// exists after SetUp, so keptToken has to create them.
class KeptTokenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char name[] = "/tmp/ecmlog-token-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        folder_ = name;
    }
    void TearDown() override { fs::remove_all(folder_); }
    std::string path() const { return folder_ + "/state/ecmlog/page-token"; }
    std::string folder_;
};

TEST_F(KeptTokenTest, MadeOnceKeptOnlyForTheUserAndTheSameOnEveryStart) {
    Result<KeptToken> first = keptToken(path(), false);
    ASSERT_TRUE(first) << first.problem();
    EXPECT_TRUE(first->made);
    EXPECT_EQ(first->token.size(), 32u);
    struct stat about {};
    ASSERT_EQ(::stat(path().c_str(), &about), 0);
    // The mask drops the file-type bits that st_mode also carries.
    EXPECT_EQ(about.st_mode & 0777, 0600u);
    Result<KeptToken> again = keptToken(path(), false);
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->made);
    EXPECT_EQ(again->token, first->token);
    // Passing true replaces the token even though the kept file is still fit.
    Result<KeptToken> renewed = keptToken(path(), true);
    ASSERT_TRUE(renewed);
    EXPECT_TRUE(renewed->made);
    EXPECT_NE(renewed->token, first->token);
    EXPECT_EQ(keptToken(path(), false)->token, renewed->token) << "the new one is kept";
    EXPECT_FALSE(fs::exists(path() + ".new"));
}

// A kept file that cannot be trusted or read as a token: a new one, and why.
TEST_F(KeptTokenTest, AnUnfitFileIsReplacedAndTheReasonSaid) {
    struct Case {
        const char* what;
        std::string content;
        unsigned mode;
        const char* why;
    };
    // Each case is unfit in one way only: the first holds a well-formed token with too open a
    // mode, while the rest have mode 0600 and bad content. The upper-case one has the right
    // length, so only its letter case rules it out.
    const Case cases[] = {
        {"readable by others", "0123456789abcdef0123456789abcdef\n", 0644, "read by others"},
        {"not a token", "hello\n", 0600, "was not one"},
        {"empty", "", 0600, "was not one"},
        {"upper-case digits", "0123456789ABCDEF0123456789ABCDEF\n", 0600, "was not one"},
    };
    for (const Case& c : cases) {
        fs::create_directories(fs::path(path()).parent_path());
        fs::remove(path());
        // The temporary stream closes at the end of the statement, so the content is written
        // before the mode is set and the file is read.
        std::ofstream(path()) << c.content;
        ::chmod(path().c_str(), c.mode);
        Result<KeptToken> kept = keptToken(path(), false);
        ASSERT_TRUE(kept) << c.what << ": " << kept.problem();
        EXPECT_TRUE(kept->made) << c.what;
        EXPECT_NE(kept->why.find(c.why), std::string::npos) << c.what << ": " << kept->why;
        struct stat about {};
        ASSERT_EQ(::stat(path().c_str(), &about), 0);
        // The replacement must not inherit the 0644 of the first case.
        EXPECT_EQ(about.st_mode & 0777, 0600u) << c.what;
    }
}

TEST_F(KeptTokenTest, AFolderThatCannotBeMadeIsNamed) {
    // A plain file in the folder's place makes creation fail even for root, whom permission bits
    // would not stop.
    std::ofstream(folder_ + "/state") << "a file where the folder would be";
    Result<KeptToken> kept = keptToken(path(), false);
    ASSERT_FALSE(kept);
    EXPECT_NE(kept.problem().find(folder_ + "/state"), std::string::npos) << kept.problem();
}

TEST(KeptTokenPath, FromTheStateFolderElseHome) {
    const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    const char* state = std::getenv("XDG_STATE_HOME");
    // The value is copied because later setenv calls may change what getenv's pointer refers to.
    // Afterwards the pointer serves only to tell whether the variable was set.
    const std::string savedState = state ? state : "";
    ::setenv("XDG_STATE_HOME", "/srv/state", 1);
    EXPECT_EQ(keptTokenPath(), "/srv/state/ecmlog/page-token");
    ::setenv("XDG_STATE_HOME", "relative", 1);  // not absolute: ignored, as the standard says
    ::setenv("HOME", "/home/pi", 1);
    EXPECT_EQ(keptTokenPath(), "/home/pi/.local/state/ecmlog/page-token");
    ::unsetenv("XDG_STATE_HOME");
    ::unsetenv("HOME");
    // With neither variable there is no place for the file, and the path comes back empty.
    EXPECT_EQ(keptTokenPath(), "");
    ::setenv("HOME", savedHome.c_str(), 1);
    if (state) ::setenv("XDG_STATE_HOME", savedState.c_str(), 1);
}

}  // namespace
}  // namespace ecm::ecmlog
