#include "log/kept_drive.h"

#include <gtest/gtest.h>

namespace ecm {
namespace {

TEST(KeptDrive, AFileHoldsADriveWhenMoreThanItsPreambleAndHeadingStand) {
    const std::string preamble = "Date:2027-01-04 Time:19:32:05\r\n";
    struct Case {
        std::string start;
        bool whole;
        bool holds;
    };
    const Case cases[] = {
        // Nothing to lose.
        {"", true, false},
        {preamble, true, false},
        {preamble + "Elapsed(s),B1\r\n", true, false},
        {preamble + "Elapsed(s),B1\r\n\r\n\r\n", true, false},
        {"Date:", true, false},
        // Rows, or a part of one; a row without its line end counts.
        {preamble + "Elapsed(s),B1\r\n1.5, 3 \r\n", true, true},
        {preamble + "Elapsed(s),B1\r\n\r\n1.5", true, true},
        {"Date:x\nh\n1\n", true, true},
        // A file that is no log is the user's.
        {"notes\r\n", true, true},
        {"Dat", true, true},
        {"x", true, true},
        // A start cut before the rows could be seen: kept, to be safe.
        {preamble + "Elapsed(s),B1", false, true},
        {preamble + "Elapsed(s),B1\r\n\r\n", false, true},
        {"", false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(holdsDrive(c.start, c.whole), c.holds) << '"' << c.start << "\" " << c.whole;
    }
}

TEST(KeptDrive, TheKeptNameTellsTheDriveByItsPreamble) {
    const std::string preamble = "Date:2027-01-04 Time:19:32:05\r\nh\r\n";
    struct Case {
        std::string logName;
        std::string start;
        int attempt;
        std::string kept;
    };
    const Case cases[] = {
        {"ECMLOG.CSV", preamble, 0, "ECMLOG-2027-01-04-1932.CSV"},
        {"ECMLOG.CSV", preamble, 1, "ECMLOG-2027-01-04-1932-2.CSV"},
        {"ECMLOG.CSV", preamble, 9, "ECMLOG-2027-01-04-1932-10.CSV"},
        {"drive", preamble, 0, "drive-2027-01-04-1932"},
        {"a.b/drive", preamble, 0, "a.b/drive-2027-01-04-1932"},
        {"runs/.log", preamble, 0, "runs/.log-2027-01-04-1932"},
        {"x.tar.gz", preamble, 0, "x.tar-2027-01-04-1932.gz"},
        {"ECMLOG.CSV", "Date:2027-01-04 Time:19:32\n", 0, "ECMLOG-2027-01-04-1932.CSV"},
        // A preamble that tells no date, or bytes no file name should hold.
        {"ECMLOG.CSV", "notes\r\n", 0, "ECMLOG-kept.CSV"},
        {"ECMLOG.CSV", "Date:2027/01/04 Time:19:32:05\r\n", 0, "ECMLOG-kept.CSV"},
        {"ECMLOG.CSV", "Date:2027-01-04\r\n", 0, "ECMLOG-kept.CSV"},
        {"ECMLOG.CSV", "Date:../../x/y Time:19:32:05\r\n", 1, "ECMLOG-kept-2.CSV"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(keptDriveName(c.logName, c.start, c.attempt), c.kept) << c.logName;
    }
}

}  // namespace
}  // namespace ecm
