#include "platform/windows/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/windows/console_events.h"

namespace ecm::windows {
namespace {

TEST(CommandLine, OnlyHelpAndVersionAreOptionsAndAnythingElseIsAMistake) {
    struct Case {
        std::vector<const char*> argv;
        Request expected;
    };
    const Case cases[] = {
        {{"ecmlink.exe"}, Request::Run},
        {{"ecmlink.exe", "--help"}, Request::Help},
        {{"ecmlink.exe", "/?"}, Request::Help},
        {{"ecmlink.exe", "-h"}, Request::Help},
        {{"ecmlink.exe", "--version"}, Request::Version},
        // Near misses and extras are told, never taken as a run.
        {{"ecmlink.exe", "-H"}, Request::Mistake},
        {{"ecmlink.exe", "--HELP"}, Request::Mistake},
        {{"ecmlink.exe", "COM3"}, Request::Mistake},
        {{"ecmlink.exe", ""}, Request::Mistake},
        {{"ecmlink.exe", "--help", "--version"}, Request::Mistake},
    };
    // The lists end without a null pointer, so requestFrom has to go by the count.
    for (const Case& c : cases)
        EXPECT_EQ(requestFrom(static_cast<int>(c.argv.size()), c.argv.data()), c.expected)
            << c.argv.size() << " " << c.argv.back();
    // With a count of zero the null argv must not be read; it counts as a plain run.
    EXPECT_EQ(requestFrom(0, nullptr), Request::Run);
}

TEST(CommandLine, TheUsageFitsTheConsoleAndNamesWhatWindowsUses) {
    const std::string usage(kUsage);
    std::size_t start = 0;
    while (start < usage.size()) {
        const std::size_t end = usage.find('\n', start);
        // This has to stop the test: npos + 1 wraps to 0, and the loop would start over without
        // end.
        ASSERT_NE(end, std::string::npos) << "the last line has no line end";
        // At most 79 characters, the line end not counted.
        EXPECT_LT(end - start, 80u) << usage.substr(start, end - start);
        start = end + 1;
    }
    EXPECT_NE(usage.find("default COM1"), std::string::npos);
    EXPECT_NE(usage.find("README.txt"), std::string::npos);
    EXPECT_EQ(usage.find("/dev/"), std::string::npos);
}

// Every stop the console or the session sends ends the program with 128 +
// the matching signal, and the usage gives each status with what sends it.
TEST(CommandLine, TheUsageGivesTheExitStatusOfEveryStop) {
    struct Case {
        unsigned long controlEvent;
        const char* told;
    };
    const Case cases[] = {
        {kCtrlCEvent, "130 Ctrl+C or Ctrl+Break"},
        {kCtrlBreakEvent, "130 Ctrl+C or Ctrl+Break"},
        {kCtrlCloseEvent, "Closing the window (129)"},
        {kCtrlLogoffEvent, "logoff or shutdown (143)"},
        {kCtrlShutdownEvent, "logoff or shutdown (143)"},
    };
    std::string usage(kUsage);  // read as one line: the wrap may move
    std::replace(usage.begin(), usage.end(), '\n', ' ');
    for (const Case& c : cases) {
        const std::string status = std::to_string(128 + stopSignalFor(c.controlEvent));
        EXPECT_NE(std::string(c.told).find(status), std::string::npos) << c.told;
        EXPECT_NE(usage.find(c.told), std::string::npos) << c.told;
    }
    // What Windows gives where it ends the program before the orderly close.
    EXPECT_NE(usage.find("0xC000013A"), std::string::npos);
}

}  // namespace
}  // namespace ecm::windows
