// A terminal smaller than 80x25 does not stop the program: it shows the
// top-left part with a notice on its last row, and polling and logging go on.
#include <gtest/gtest.h>

#include <string>

#include "ecmlink_fixture.h"

namespace ecm::e2e {
namespace {

TEST(EcmlinkSmallTerminal, ShowsWhatFitsAndKeepsLogging) {
    ScratchDir dir;
    EcmSim sim({"--scenario", "idle", "--fast"});
    TerminalOptions options = ecmlinkOptions(dir, sim.ptyPath());
    options.rows = 20;
    options.cols = 70;
    Terminal app(options);

    const std::string notice =
        "Terminal is 70x20; ecmlink needs 80x25 - showing the top-left part.";
    ASSERT_TRUE(app.waitFor([&] { return promptShown(app) && app.rowStartsWith(20, notice); }))
        << app.dump();
    ASSERT_NO_FATAL_FAILURE(answerPromptIn(app));
    app.type("2");
    // The header is cut at the terminal's edge; the page number still shows.
    ASSERT_TRUE(app.waitForRow(1, pageHeader(1).substr(0, 70))) << app.dump();
    app.type("L");
    // Logging goes on without a full screen: rows reach the file.
    ASSERT_TRUE(app.waitFor([&] {
        const std::string log = dir.read("ECMLOG.CSV");
        return crlfLines(log).size() >= 7;  // preamble, heading and five rows
    })) << app.dump();
    EXPECT_TRUE(app.rowStartsWith(20, notice)) << app.dump();
    app.type("q");
    EXPECT_EQ(app.waitForExit(), 0) << app.dump();
}

}  // namespace
}  // namespace ecm::e2e
