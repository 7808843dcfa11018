#include <gtest/gtest.h>

#include "fakes/fake_platform.h"
#include "screen/pages.h"

namespace ecm {
namespace {

TEST(PageFive, KeyDStartsTheDumpAndIsUsedUp) {
    // A silent ECM: the sweep gives up in block 0 and leaves page 5 as it drew it.
    fake::FakeRun run;
    run.ctx.state.page = 5;
    run.ctx.state.commandKey = "d";
    drawPage(run.ctx);
    EXPECT_EQ(run.ctx.screen.rowText(5).substr(4, 70),
              "Hit 'D' to dump contents of ECM memory 0000-FFFF to file 'dump.txt'...");
    EXPECT_EQ(run.ctx.screen.rowText(6).substr(0, 21), "     Dumping data... ");
    EXPECT_EQ(run.fakes.port.written.size(), 6u);  // block 0's request
    EXPECT_TRUE(run.fakes.files.closed["dump.txt"]);
    EXPECT_EQ(run.fakes.files.files["dump.txt"], "");
    EXPECT_TRUE(run.ctx.state.commandKey.empty());

    // A complete sweep clears the screen at its end.
    fake::FakeRun full;
    fake::ScriptedEcm ecm{full.fakes.port};
    ecm.image.assign(65536, 0x5A);
    full.ctx.state.page = 5;
    full.ctx.state.commandKey = "D";
    drawPage(full.ctx);
    EXPECT_EQ(ecm.requestsSeen(), 1024);
    EXPECT_EQ(full.ctx.screen.rowText(6), std::string(80, ' '));
}

}  // namespace
}  // namespace ecm
