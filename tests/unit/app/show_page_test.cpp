// The main loop's last step: the page drawn from the run into the screen model
// once the next request is out (the check after that shows it); key D on page
// 5 starts the memory sweep at once.
#include "app/show_page.h"

#include <gtest/gtest.h>

#include "app/pending_pass.h"
#include "unit/app/fake_run.h"

namespace ecm {
namespace {

// The terminal never sees half a page: the next key read shows the finished
// frame (MainLoop.ThePageGoesOutAfterTheNextRequest).
TEST(ShowPage, DrawsTheModelOnly) {
    fake::FakeRun run;
    for (int page = 1; page <= 8; ++page) {
        SCOPED_TRACE(page);
        run.ctx.state.page = page;
        showPage(run.ctx);
        settlePendingPass(run.ctx);
        EXPECT_EQ(run.ctx.screen.rowText(1).substr(48, 1), std::to_string(page));
        EXPECT_EQ(run.fakes.display.presents, 0);
    }
}

// Row 2 is emptied once after a port notice ends, then left alone.
TEST(ShowPage, RowTwoIsEmptiedOnceWhenThePortNoticeEnds) {
    fake::FakeRun run;
    run.ctx.state.portNotice = "Serial port lost: /dev/fake: gone - trying again";
    drawCurrentPage(run.ctx);
    EXPECT_EQ(run.ctx.screen.rowText(2).substr(0, 17), "Serial port lost:");
    run.ctx.state.portNotice.clear();
    drawCurrentPage(run.ctx);
    EXPECT_EQ(run.ctx.screen.rowText(2), std::string(80, ' '));
    run.ctx.screen.moveCursor(2, 1);
    run.ctx.screen.writeText("x");
    drawCurrentPage(run.ctx);
    EXPECT_EQ(run.ctx.screen.rowText(2).substr(0, 1), "x");
}

TEST(PageFive, KeyDStartsTheDumpAndIsUsedUp) {
    // A silent ECM: the sweep asks for block 0 four times, gives up and says so
    // on row 8, in the page's colour; page 5 stays as it drew it.
    fake::FakeRun run;
    run.ctx.state.page = 5;
    run.ctx.state.commandKey = "d";
    showPage(run.ctx);
    EXPECT_EQ(run.ctx.screen.rowText(5).substr(4, 70),
              "Hit 'D' to dump contents of ECM memory 0000-FFFF to file 'dump.txt'...");
    EXPECT_EQ(run.ctx.screen.rowText(6).substr(0, 21), "     Dumping data... ");
    EXPECT_EQ(run.fakes.port.written.size(), 4 * 6u);  // block 0's request, four times
    EXPECT_TRUE(run.fakes.files.closed["dump.txt"]);
    EXPECT_EQ(run.fakes.files.files["dump.txt"], "");
    EXPECT_TRUE(run.ctx.state.commandKey.empty());
    const std::string stopped =
        " Stopped at block 1 of 1024: no answer from the ECM; 0 lines in dump.txt";
    EXPECT_EQ(run.ctx.screen.rowText(8).substr(0, stopped.size() + 1), stopped + " ");
    EXPECT_EQ(run.ctx.screen.cell(8, 2).colour, run.ctx.state.logStateColour);
    // It stays on row 8 when the page is drawn again.
    showPage(run.ctx);
    settlePendingPass(run.ctx);
    EXPECT_EQ(run.ctx.screen.rowText(8).substr(0, stopped.size()), stopped);

    // A complete sweep clears the screen at its end.
    fake::FakeRun full;
    fake::ScriptedEcm ecm{full.fakes.port};
    ecm.image.assign(65536, 0x5A);
    full.ctx.state.page = 5;
    full.ctx.state.commandKey = "D";
    showPage(full.ctx);
    EXPECT_EQ(ecm.requestsSeen(), 1024);
    EXPECT_EQ(full.ctx.screen.rowText(6), std::string(80, ' '));
    // The prompt is drawn again, and row 8 names the file and its lines.
    EXPECT_EQ(full.ctx.screen.rowText(5).substr(4, 9), "Hit 'D' t");
    EXPECT_EQ(full.ctx.screen.rowText(8),
              std::string(" Dump complete: 65536 lines in dump.txt").append(80, ' ').substr(0, 80));
}

}  // namespace
}  // namespace ecm
