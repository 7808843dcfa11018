// ecmlink installed under a prefix of its own and started in a folder without
// a definition file: the report names the copy installed beside the program
// and the command that copies it, and that command, run as given, lets the
// next start read the file and reach the link-test screen.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ecmlink_fixture.h"

namespace ecm::e2e {
namespace {

// Nothing answers there: the port failure is shown and the program goes on.
const std::string kNoPort = "/nonexistent/ecm-port";

// The program and its definition file laid out as `cmake --install` does.
std::filesystem::path installInto(const std::filesystem::path& prefix) {
    std::filesystem::create_directories(prefix / "bin");
    std::filesystem::create_directories(prefix / "share" / "ecmlink");
    std::filesystem::copy_file(ecmlinkPath(), prefix / "bin" / "ecmlink");
    std::filesystem::copy_file(definitionFileSource(),
                               prefix / "share" / "ecmlink" / "ecmdata.csv");
    return prefix / "bin" / "ecmlink";
}

// The line of the report that starts with "cp ", without its blanks and line end.
std::string copyCommand(const std::string& output) {
    const auto start = output.find("cp ");
    if (start == std::string::npos) return "";
    return output.substr(start, output.find_first_of("\r\n", start) - start);
}

TEST(ShippedFile, AMissingDefinitionFileIsFoundBesideTheInstalledProgram) {
    ASSERT_TRUE(std::filesystem::exists(ecmlinkPath())) << ecmlinkPath() << " is not built";
    ScratchDir prefix(std::filesystem::path{});
    ScratchDir work(std::filesystem::path{});
    TerminalOptions options = ecmlinkOptions(work, kNoPort);
    options.argv = commandForCopy(installInto(prefix.path()));

    std::string command;
    {
        Terminal app(options);
        ASSERT_TRUE(app.waitForRow(1, kLogFilePrompt)) << app.dump();
        app.type("\r");
        ASSERT_EQ(app.waitForExit(), 1) << app.dump();
        const std::string& output = app.rawOutput();
        EXPECT_NE(
            output.find("ecmdata.csv (in " + work.path().string() + "): No such file or directory"),
            std::string::npos)
            << output;
        // The advice reads as lines of their own, not as escaped line ends.
        EXPECT_NE(output.find("directory\r\necmlink reads ecmdata.csv"), std::string::npos)
            << output;
        EXPECT_NE(output.find("copy it here:\r\n    cp "), std::string::npos) << output;
        command = copyCommand(output);
    }
    ASSERT_EQ(command,
              "cp " + (prefix.path() / "share" / "ecmlink" / "ecmdata.csv").string() + " .");

    TerminalOptions shell;
    shell.argv = {"/bin/sh", "-c", command};
    shell.workDir = work.path().string();
    Terminal copy(shell);
    ASSERT_EQ(copy.waitForExit(), 0) << copy.dump();
    EXPECT_EQ(work.read("ecmdata.csv"), prefix.read("share/ecmlink/ecmdata.csv"));

    Terminal app(options);
    ASSERT_NO_FATAL_FAILURE(answerPromptIn(app));
    ASSERT_TRUE(app.waitForText("Serial port: " + kNoPort)) << app.dump();
    app.type("q");
    EXPECT_EQ(app.waitForExit(), 0) << app.dump();
}

}  // namespace
}  // namespace ecm::e2e
