// Start-up's report when the definition file cannot be read: a missing file
// points at the copy that ships with ecmlink and gives the command that copies
// it here; a file that is there but unreadable gets no such advice.
#include "app/load_definitions.h"

#include <gtest/gtest.h>

#include <string>

#include "app/program_end.h"
#include "unit/app/fake_run.h"

namespace ecm {
namespace {

std::string reportFor(fake::FakeRun& run) {
    try {
        loadChannelDefinitions(run.ctx);
    } catch (const FatalError& error) {
        return error.what();
    }
    ADD_FAILURE() << "no error report";
    return "";
}

TEST(LoadDefinitions, AMissingFileNamesTheShippedCopyAndTheCommandThatCopiesIt) {
    struct Case {
        const char* shippedAt;  // "" when no copy was found
        const char* reportEnds;
    };
    const Case cases[] = {
        // An install, found from the program's own prefix.
        {"/opt/car/share/ecmlink/ecmdata.csv",
         "\necmlink reads ecmdata.csv from the working directory. To use the one that comes "
         "with ecmlink, copy it here:\n    cp /opt/car/share/ecmlink/ecmdata.csv ."},
        // A path a shell would split is quoted, a quote in it included.
        {"/home/ann/my car's tools/data/ecmdata.csv",
         "copy it here:\n    cp '/home/ann/my car'\\''s tools/data/ecmdata.csv' ."},
        // Control bytes never reach the terminal: they are written out as \xHH.
        {"/tmp/\x1b]0;x\x07it's/ecmdata.csv",
         "copy it here:\n    cp $'/tmp/\\x1B]0;x\\x07it\\'s/ecmdata.csv' ."},
        // Nothing beside the program: say where a copy can be had.
        {"",
         "\necmlink reads ecmdata.csv from the working directory. No shipped copy was found "
         "beside the program; the ecmlink source tree has one in data/ecmdata.csv."},
    };
    for (const Case& c : cases) {
        fake::FakeRun run;
        if (*c.shippedAt != '\0') run.fakes.files.shipped["ecmdata.csv"] = c.shippedAt;
        const std::string report = reportFor(run);
        EXPECT_TRUE(
            report.starts_with("cannot read the channel definitions: ecmdata.csv: No such file"))
            << report;
        EXPECT_TRUE(report.ends_with(c.reportEnds)) << report;
    }
}

// Where the users' shell is not a POSIX one (cmd.exe), the command is the platform's.
TEST(LoadDefinitions, TheCommandIsInTheWordsOfThePlatformsShell) {
    fake::FakeRun run;
    run.fakes.files.shipped["ecmdata.csv"] = "C:\\ecmlink\\ecmdata.csv";
    run.fakes.files.copyHere = "copy \"C:\\ecmlink\\ecmdata.csv\" .";
    const std::string report = reportFor(run);
    EXPECT_TRUE(report.ends_with("copy it here:\n    copy \"C:\\ecmlink\\ecmdata.csv\" ."))
        << report;
}

TEST(LoadDefinitions, AFileThatIsThereButUnreadableGetsOnlyItsReason) {
    fake::FakeRun run;
    run.fakes.files.unreadable.push_back("ecmdata.csv");
    run.fakes.files.shipped["ecmdata.csv"] = "/usr/share/ecmlink/ecmdata.csv";
    EXPECT_EQ(reportFor(run),
              "cannot read the channel definitions: ecmdata.csv: Permission denied");
}

}  // namespace
}  // namespace ecm
