// closeAll, the one closing path of quit, signals and error reports: log,
// dump and port, once, each whatever the one before it gave.
#include "app/close_all.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/data_log.h"
#include "app/key_command.h"
#include "app/program_end.h"
#include "fakes/succeeded.h"
#include "unit/app/fake_run.h"

namespace ecm {
namespace {

// A log file whose last write cannot be completed (a full disk at close).
struct UnclosableFile : OutputFile {
    Status append(std::string_view) override { return {}; }
    Status close() override { return Failure{"ECMLOG.CSV: No space left on device"}; }
};

TEST(CloseAll, ClosesLogDumpAndPortOnce) {
    fake::FakeRun run;
    ASSERT_TRUE(createLogFile(run.ctx, ""));
    run.ctx.dumpFile = fake::createdFile(run.fakes.files, "dump.txt");
    EXPECT_TRUE(closeAll(run.ctx));
    EXPECT_TRUE(run.fakes.files.closed["ECMLOG.CSV"]);
    EXPECT_TRUE(run.fakes.files.closed["dump.txt"]);
    EXPECT_EQ(run.ctx.dumpFile, nullptr);
    EXPECT_EQ(run.fakes.port.closeCalls, 1);
    EXPECT_TRUE(closeAll(run.ctx));
    EXPECT_EQ(run.fakes.port.closeCalls, 1);
}

// A sweep cut short keeps the lines it read; when they cannot be written the
// run says so rather than leave a short dump unexplained. A log that cannot
// be completed is told first.
TEST(CloseAll, ADumpThatCannotBeCompletedIsToldAfterTheLog) {
    for (const bool logFails : {false, true}) {
        fake::FakeRun run;
        if (logFails) run.ctx.log.file = std::make_unique<UnclosableFile>();
        run.ctx.dumpFile = fake::createdFile(run.fakes.files, "dump.txt");
        run.ctx.dumpLinesHeld = "0,00,  0\r\n";
        run.ctx.dumpLinesHeldCount = 1;
        run.fakes.files.failAppendsAfter = run.fakes.files.appends;
        const Status closed = closeAll(run.ctx);
        EXPECT_EQ(closed.problem(),
                  logFails ? "cannot complete the data log: ECMLOG.CSV: No space left on device"
                           : "the memory dump could not be completed: dump.txt: No space left "
                             "on device");
        EXPECT_TRUE(run.fakes.files.closed["dump.txt"]);
        EXPECT_EQ(run.fakes.port.closeCalls, 1);
    }
}

TEST(CloseAll, ALogThatCannotBeCompletedStillLetsTheDumpAndPortGo) {
    fake::FakeRun run;
    run.ctx.log.file = std::make_unique<UnclosableFile>();
    run.ctx.dumpFile = fake::createdFile(run.fakes.files, "dump.txt");
    EXPECT_EQ(closeAll(run.ctx).problem(),
              "cannot complete the data log: ECMLOG.CSV: No space left on device");
    EXPECT_TRUE(run.fakes.files.closed["dump.txt"]);
    EXPECT_EQ(run.fakes.port.closeCalls, 1);
}

// The quit key with such a log becomes an error report naming the file, with
// no exit message; a closeAll after it then does nothing more.
TEST(CloseAll, QuitWithALogThatCannotBeCompletedIsAnErrorReport) {
    fake::FakeRun run;
    run.ctx.log.file = std::make_unique<UnclosableFile>();
    const auto end = fake::endedAsTheProgramEnds(run.ctx, [&] { quitProgram(run.ctx, 0); });
    ASSERT_TRUE(end);
    EXPECT_FALSE(end->quit);
    EXPECT_EQ(end->exitStatus, 1);
    EXPECT_NE(end->error.find("ECMLOG.CSV: No space left on device"), std::string::npos);
    EXPECT_EQ(run.ctx.screen.rowText(1), std::string(80, ' '));
    EXPECT_TRUE(closeAll(run.ctx));
    EXPECT_EQ(run.fakes.port.closeCalls, 1);
}

}  // namespace
}  // namespace ecm
