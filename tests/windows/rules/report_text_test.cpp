#include "platform/windows/report_text.h"

#include <gtest/gtest.h>

#include <string>

namespace ecm::windows {
namespace {

TEST(ReportText, EscapesWhatCouldChangeTheConsoleAndKeepsPathsAndLineEnds) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        // Windows paths and a report of several lines stay as they are.
        {"Log file: C:\\logs\\drive.csv, 3 rows written\n",
         "Log file: C:\\logs\\drive.csv, 3 rows written\n"},
        {"cannot read\necmlink reads ecmdata.csv", "cannot read\necmlink reads ecmdata.csv"},
        {"\\\\.\\COM3", "\\\\.\\COM3"},
        // Characters beyond ASCII are characters.
        {"C:\\Fahrten\\M\xc3\xbcnchen.csv", "C:\\Fahrten\\M\xc3\xbcnchen.csv"},
        // An escape sequence, a carriage return, a C1 control and a byte
        // outside UTF-8 are written out.
        {"a\x1b[2Jb", "a\\x1b[2Jb"},
        {"row\r", "row\\x0d"},
        {"x\xc2\x9by", "x\\xc2\\x9by"},
        {"C:\\bad\xff.csv", "C:\\bad\\xff.csv"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(reportText(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace ecm::windows
