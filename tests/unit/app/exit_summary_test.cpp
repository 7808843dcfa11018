/*
 * Checks the closing text that exitSummary builds from the run's Context, the two paths passed in
 * and the port's status. Each test changes one Context step by step, so a later expectation also
 * rests on the values set before it and the order of the blocks matters.
 */
#include "app/exit_summary.h"

#include <gtest/gtest.h>

#include "unit/app/fake_run.h"

namespace ecm {
namespace {

TEST(ExitSummary, TellsTheLogThePollsAndTheDump) {
    fake::FakeRun run;
    Context& ctx = run.ctx;
    EXPECT_EQ(exitSummary(ctx, "/w/ECMLOG.CSV", "/w/dump.txt"), "");  // no log was made

    ctx.state.logFileName = "ECMLOG.CSV";
    ctx.log.rowsWritten = 1;
    // No polls yet: the error rate must come out as 0.0, not as a division by zero.
    ctx.state.pollCount = 0;
    EXPECT_EQ(exitSummary(ctx, "/w/ECMLOG.CSV", "/w/dump.txt"),
              "Log file: /w/ECMLOG.CSV, 1 row written\nPolls: 0, errors: 0 (0.0 %)\n");

    ctx.log.rowsWritten = 1200;
    ctx.state.pollCount = 1234;
    // 34 of 1234 is 2.755 %, shown rounded as 2.8.
    ctx.state.errorCount = 34;
    // The dump's path was passed before too, but its line appears only with this flag set.
    ctx.dumpMade = true;
    ctx.dumpLines = 65536;
    EXPECT_EQ(exitSummary(ctx, "/w/ECMLOG.CSV", "/w/dump.txt"),
              "Log file: /w/ECMLOG.CSV, 1200 rows written\n"
              "Polls: 1234, errors: 34 (2.8 %)\n"
              "Memory dump: /w/dump.txt, 65536 lines\n");

    // Where the drive that was under the log's name went.
    ctx.state.keptDrive = "ECMLOG-2027-01-04-1932.CSV";
    EXPECT_EQ(exitSummary(ctx, "/w/ECMLOG.CSV", "/w/dump.txt"),
              "Log file: /w/ECMLOG.CSV, 1200 rows written\n"
              "The drive that was in ECMLOG.CSV is kept as "
              "/home/driver/ECMLOG-2027-01-04-1932.CSV\n"
              "Polls: 1234, errors: 34 (2.8 %)\n"
              "Memory dump: /w/dump.txt, 65536 lines\n");
}

// A run that never reached the ECM says why, and what to do, escaped.
TEST(ExitSummary, APortThatNeverOpenedIsNamedWithTheAdvice) {
    fake::FakeRun run;
    Context& ctx = run.ctx;
    ctx.state.logFileName = "ECMLOG.CSV";
    ctx.platform.port.closePort();
    // The escape byte must come out as the visible text \x1b, or a port's name could send the
    // terminal a control sequence.
    run.fakes.port.portStatus = {"/dev/tty\x1b]2;x",
                                 false,
                                 "/dev/tty\x1b]2;x: Permission denied",
                                 0,
                                 "",
                                 "Not in the dialout group? do this"};
    EXPECT_EQ(exitSummary(ctx, "/w/ECMLOG.CSV", "/w/dump.txt"),
              "Log file: /w/ECMLOG.CSV, 0 rows written\nPolls: 0, errors: 0 (0.0 %)\n"
              "Serial port never opened: /dev/tty\\x1b]2;x: Permission denied\n"
              "Not in the dialout group? do this\n");
    // Only the count of opens changes; the port is still closed with the same error.
    run.fakes.port.portStatus.opens = 1;  // lost later: the pages said so, the summary does not
    EXPECT_EQ(exitSummary(ctx, "/w/ECMLOG.CSV", "/w/dump.txt").find("Serial port"),
              std::string::npos);
}

}  // namespace
}  // namespace ecm
