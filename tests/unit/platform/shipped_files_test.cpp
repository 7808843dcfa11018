// The shipped definition file is found from the program's own location: an
// install under any prefix, or a build folder at the top of the source tree.
#include "platform/linux/shipped_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "ecm_install_dirs.h"

namespace ecm::posix {
namespace {

// Every test gets a fresh temporary folder that plays the install prefix or the source tree, so no
// copy left by another test can be found.
class ShippedFiles : public ::testing::Test {
  protected:
    std::filesystem::path top;

    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "ecm-shipped-XXXXXX";
        // mkdtemp replaces the X's inside the string itself, so top can take the path only after
        // this call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        top = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(top); }

    // An ofstream creates no folders, so the parents come first; the temporary stream closes, and
    // so flushes, at the end of its statement.
    void put(const std::filesystem::path& file) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << "1,a,b\r\n";
    }
};

TEST_F(ShippedFiles, AnInstallFindsShareBesideItsOwnBinFolder) {
    // Paths compare element by element, so any ".." steps must be folded away before the
    // comparisons below can match.
    const auto shared = (top / "bin" / kShippedDataFromBin / "ecmdata.csv").lexically_normal();
    put(shared);
    EXPECT_EQ(shared, top / "share" / "ecmlink" / "ecmdata.csv");  // the default layout
    EXPECT_EQ(shippedFileFor(top / "bin" / "ecmlink", "ecmdata.csv"), shared);
}

TEST_F(ShippedFiles, ABuildFolderFindsDataOfItsSourceTree) {
    // The build folder is never created: the lookup has only the program's path to go by.
    put(top / "data" / "ecmdata.csv");
    EXPECT_EQ(shippedFileFor(top / "build" / "ecmlink", "ecmdata.csv"),
              top / "data" / "ecmdata.csv");
}

TEST_F(ShippedFiles, TheInstalledCopyWinsAndAFolderOrNothingIsNoCopy) {
    put(top / "data" / "ecmdata.csv");
    put(top / "share" / "ecmlink" / "ecmdata.csv");
    EXPECT_EQ(shippedFileFor(top / "bin" / "ecmlink", "ecmdata.csv"),
              top / "share" / "ecmlink" / "ecmdata.csv");

    // A check for mere existence would accept this folder.
    std::filesystem::create_directories(top / "other" / "data" /
                                        "ecmdata.csv");  // a folder, not a file
    EXPECT_EQ(shippedFileFor(top / "other" / "bin" / "ecmlink", "ecmdata.csv"), "");
    EXPECT_EQ(shippedFileFor(top / "nowhere" / "bin" / "ecmlink", "ecmdata.csv"), "");
    EXPECT_EQ(shippedFileFor("", "ecmdata.csv"), "");
}

TEST(RunningProgram, IsThisTestProgram) {
    const auto program = runningProgramFile();
    ASSERT_FALSE(program.empty());
    EXPECT_TRUE(program.is_absolute()) << program;
    // Renaming the test executable means changing this name too.
    EXPECT_EQ(program.filename(), "ecmlink_unit_tests");
}

}  // namespace
}  // namespace ecm::posix
