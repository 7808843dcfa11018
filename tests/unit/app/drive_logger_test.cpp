// The headless logger on the fakes: an ECM whose ignition the test turns on
// and off request by request, a clock that moves 2 ms with every empty check,
// and files in memory. Drives begin and end with the ignition, each in a file
// of its own that is never one already there, with the rows of its own good
// packets; a stop signal completes the open drive.
#include "app/drive_logger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/drive_file_name.h"
#include "log_text.h"
#include "unit/app/fake_run.h"

namespace ecm {
namespace {

using fake::crlfLines;
using fake::definitionFile;
using fake::field;

// The ECM's answer to each data-stream request in turn: G a good reply, B one
// whose checksum is wrong, - none (the key is off: the echo alone). After the
// script the key stays off.
struct IgnitionEcm {
    IgnitionEcm(fake::FakePort& port, std::string answers) : script(std::move(answers)) {
        port.onWrite = [this](fake::FakePort& p, std::uint8_t byte) { onByte(p, byte); };
    }
    void onByte(fake::FakePort& port, std::uint8_t byte) {
        port.receive(byte);
        if (++bytesOfRequest < 4) return;
        bytesOfRequest = 0;
        const char answer = requests < script.size() ? script[requests] : '-';
        ++requests;
        if (answer == '-') return;
        std::vector<std::uint8_t> data(63, 0);
        data[0] = static_cast<std::uint8_t>(requests);  // which request a row came from
        std::vector<std::uint8_t> reply = fake::dataStreamReply(data);
        if (answer == 'B') reply.back() ^= 0x01;
        port.receive(reply);
    }
    std::string script;
    std::size_t requests = 0;
    int bytesOfRequest = 0;
};

struct DriveLogger : ::testing::Test {
    fake::FakeRun run;
    Context& ctx = run.ctx;
    DriveRun drive;
    std::vector<std::string> told;

    DriveLogger() {
        run.fakes.files.files["ecmdata.csv"] = definitionFile();
        run.fakes.clock.step = 0.0005;
        // An empty check costs its pause: the clock tells silence from a quick reply.
        run.fakes.pacer.onWait = [this] {
            run.fakes.clock.time += 0.002;
            return PauseEnd::Elapsed;
        };
        drive.settings = DriveSettings{.folder = "drives", .endSilenceSeconds = 1.0};
        drive.tell = [this](const std::string& line) { told.push_back(line); };
    }
    // Passes until the script is done and the last drive has ended (bounded).
    void passesUntilParked(const IgnitionEcm& ecm) {
        startDriveLogger(ctx, drive);
        for (int pass = 0; pass < 500; ++pass) {
            driveLoggerPass(ctx, drive);
            if (ecm.requests > ecm.script.size() && !ctx.log.file) return;
        }
        FAIL() << "the last drive never ended";
    }
    std::vector<std::string> rowsOf(const std::string& name) {
        std::vector<std::string> lines = crlfLines(run.fakes.files.files.at("drives/" + name));
        EXPECT_GE(lines.size(), 2u) << name;
        EXPECT_EQ(lines.at(0), "Date:2026-12-22 Time:09:15:30") << name;
        EXPECT_EQ(lines.at(1).substr(0, 7), "Elapsed") << name;
        return {lines.begin() + 2, lines.end()};
    }
    bool toldLine(const std::string& line) const {
        return std::find(told.begin(), told.end(), line) != told.end();
    }
};

// Three key cycles: three files (the clock's fixed minute makes every name
// after the first take its seconds, then a count), each with the rows of its
// own good packets, the first from the packet that began it.
TEST_F(DriveLogger, EachKeyCycleIsADriveInAFileOfItsOwn) {
    IgnitionEcm ecm(run.fakes.port, "GGGGG----------GGG----------GGGGGGG");
    ASSERT_NO_FATAL_FAILURE(passesUntilParked(ecm));
    const struct {
        const char* name;
        std::vector<int> requests;  // the request each row came from
    } drives[] = {
        {"2026-12-22-0915.csv", {1, 2, 3, 4, 5}},
        {"2026-12-22-091530.csv", {16, 17, 18}},
        {"2026-12-22-091530_2.csv", {29, 30, 31, 32, 33, 34, 35}},
    };
    for (const auto& d : drives) {
        const std::vector<std::string> rows = rowsOf(d.name);
        ASSERT_EQ(rows.size(), d.requests.size()) << d.name;
        for (std::size_t i = 0; i < rows.size(); ++i)
            EXPECT_EQ(field(rows[i], 1), " " + std::to_string(d.requests[i]) + " ") << d.name;
        // The first row's flag bits are the drive's own: none before its first packet.
        EXPECT_EQ(field(rows[0], 64), " 0 ") << d.name;
        EXPECT_TRUE(run.fakes.files.closed.at("drives/" + std::string(d.name))) << d.name;
        EXPECT_TRUE(toldLine("drive began: /home/driver/drives/" + std::string(d.name))) << d.name;
    }
    EXPECT_EQ(run.fakes.files.files.size(), 4u);  // the definition file and the drives
    EXPECT_EQ(drive.drives, 3);
    EXPECT_TRUE(
        toldLine("drive ended after 1 s of silence: /home/driver/drives/"
                 "2026-12-22-091530.csv, 3 rows"));
}

// Link errors and a pause shorter than the silence that ends a drive are one
// drive: nothing is lost, nothing split.
TEST_F(DriveLogger, LinkErrorsAndShortPausesStayInOneDrive) {
    IgnitionEcm ecm(run.fakes.port, "GGBBGBG--GGBBBBBBBBBBBBBBG");
    ASSERT_NO_FATAL_FAILURE(passesUntilParked(ecm));
    const std::vector<std::string> rows = rowsOf("2026-12-22-0915.csv");
    std::vector<std::string> from;
    for (const std::string& row : rows) from.push_back(field(row, 1));
    EXPECT_EQ(from, (std::vector<std::string>{" 1 ", " 2 ", " 5 ", " 7 ", " 10 ", " 11 ", " 26 "}));
    EXPECT_EQ(drive.drives, 1);
}

// A file already there under the drive's name is left as it was.
TEST_F(DriveLogger, AFileThereAlreadyIsNeverReplaced) {
    run.fakes.files.files["drives/2026-12-22-0915.csv"] = "last season\r\n";
    run.fakes.files.files["drives/2026-12-22-091530.csv"] = "the drive before\r\n";
    IgnitionEcm ecm(run.fakes.port, "GG");
    ASSERT_NO_FATAL_FAILURE(passesUntilParked(ecm));
    EXPECT_EQ(run.fakes.files.files["drives/2026-12-22-0915.csv"], "last season\r\n");
    EXPECT_EQ(run.fakes.files.files["drives/2026-12-22-091530.csv"], "the drive before\r\n");
    EXPECT_EQ(rowsOf("2026-12-22-091530_2.csv").size(), 2u);
}

// A stop signal in the middle of a drive ends the run as a quit does: the
// drive's file is complete to its last good packet, the row left for the
// next request included.
TEST_F(DriveLogger, AStopSignalCompletesTheOpenDrive) {
    IgnitionEcm ecm(run.fakes.port, std::string(40, 'G'));
    run.fakes.keyboard.cue = [this](Key& key) {
        // While the seventh packet waits for the next request to tell how it ended.
        if (ctx.log.rowsWritten < 6 || !ctx.pending.frame) return false;
        key = Key{Key::Kind::Stop, 15};
        return true;
    };
    const RunEnd end = runDriveLogger(ctx, drive);
    EXPECT_TRUE(end.quit);
    EXPECT_EQ(end.exitStatus, 143);
    const std::vector<std::string> rows = rowsOf("2026-12-22-0915.csv");
    // Every packet that came before the stop has its row: six written, and the
    // one held for the next request when the signal came.
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(field(rows.back(), 1), " 7 ");
    EXPECT_TRUE(run.fakes.files.closed.at("drives/2026-12-22-0915.csv"));
    EXPECT_EQ(run.fakes.port.closeCalls, 1);
    EXPECT_EQ(told.back(), "stopped: /home/driver/drives/2026-12-22-0915.csv complete, 7 rows");
}

// A port that does not open is told with its advice, and tried again; the
// drives begin once it opens.
TEST_F(DriveLogger, APortThatCannotOpenIsToldWithItsAdvice) {
    fake::FakePort& port = run.fakes.port;
    port.openSucceeds = false;
    port.portStatus.advice = "Plugged in? See ls /dev/serial/by-id/ for the adapters there are";
    startDriveLogger(ctx, drive);
    EXPECT_TRUE(
        toldLine("Serial port cannot open: /dev/fake: No such file or directory - retrying"));
    EXPECT_TRUE(toldLine(port.portStatus.advice));
    // Back, as the port's own reopening would bring it.
    port.portStatus = PortStatus{"/dev/fake", true, "", 2, "", ""};
    IgnitionEcm ecm(port, "G");
    driveLoggerPass(ctx, drive);
    EXPECT_TRUE(toldLine("Serial port /dev/fake is open again (1 loss)"));
    EXPECT_EQ(drive.drives, 1);
    const std::size_t toldBefore = told.size();
    driveLoggerPass(ctx, drive);
    EXPECT_EQ(told.size(), toldBefore);  // told once, not at every pass
}

// A definition file that is not there ends the run before the port is opened,
// with the reason.
TEST_F(DriveLogger, AMissingDefinitionFileEndsTheRun) {
    run.fakes.files.files.erase("ecmdata.csv");
    const RunEnd end = runDriveLogger(ctx, drive);
    EXPECT_FALSE(end.quit);
    EXPECT_NE(end.error.find("cannot read the channel definitions"), std::string::npos)
        << end.error;
    EXPECT_EQ(run.fakes.port.openCalls, 0);
}

TEST(DriveFileName, NamesByTheStartThenTheSecondsThenACount) {
    struct Case {
        const char* date;
        const char* time;
        int attempt;
        const char* name;
    };
    const Case cases[] = {
        {"2027-01-04", "19:32:05", 0, "2027-01-04-1932.csv"},
        {"2027-01-04", "19:32:05", 1, "2027-01-04-193205.csv"},
        {"2027-01-04", "19:32:05", 2, "2027-01-04-193205_2.csv"},
        {"2027-01-04", "19:32:05", kDriveNameAttempts - 1, "2027-01-04-193205_99.csv"},
        // Attempts used up, and texts that are not the clock's.
        {"2027-01-04", "19:32:05", kDriveNameAttempts, ""},
        {"2027-01-04", "19:32:05", -1, ""},
        {"2027/01/04", "19:32:05", 0, ""},
        {"2027-01-04", "7:32:05", 0, ""},
        {"2027-01-04", "19:3a:05", 0, ""},
        {"", "", 0, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(driveFileName(c.date, c.time, c.attempt), c.name) << c.date << " " << c.attempt;
    // In the order the drives began, as names sort.
    EXPECT_LT(driveFileName("2027-01-04", "19:32:05", 0),
              driveFileName("2027-01-04", "19:32:05", 1));
    EXPECT_LT(driveFileName("2027-01-04", "19:32:05", 1),
              driveFileName("2027-01-04", "19:33:00", 0));
}

}  // namespace
}  // namespace ecm
