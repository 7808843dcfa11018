// follow beside a real drive: the simulated ECM sends one packet over and
// over, ecmlink logs it in one terminal, and `ecmlog follow` in a second
// terminal must show that packet's values, the logging state and the rate;
// then the log goes still when logging is switched off, and Q gives the
// terminal back. And follow alone on a drive's log in each terminal size it
// may be opened in.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <string>
#include <vector>

#include "ecmlink_fixture.h"
#include "follow/follow_screen.h"
#include "follow/follow_status.h"
#include "read/drive_log.h"
#include "rig/programs.h"
#include "synthetic_drive.h"

namespace ecm::ecmlog {
namespace {

const std::string kLog = "ECMLOG.CSV";

std::string packetHex(int seed) {
    std::string hex;
    for (int i = 1; i <= 63; ++i) {
        const int byte = i <= 7 && i >= 3 ? 0 : (37 * i + seed) % 256;  // no trouble codes
        const char digits[] = "0123456789ABCDEF";
        hex += digits[byte / 16];
        hex += digits[byte % 16];
    }
    return hex;
}

class FollowBesideADrive : public e2e::EcmlinkTest {};

TEST_F(FollowBesideADrive, ShowsThePacketsValuesAsTheyAreLoggedAndTellsWhenLoggingStops) {
    ASSERT_NO_FATAL_FAILURE(enterLinkTest({"--packet", packetHex(23)}));
    ASSERT_NO_FATAL_FAILURE(enterPages());
    app->type("L");
    ASSERT_TRUE(app->waitFor([&] { return app->textAt(25, 25, 3) == "ON "; })) << app->dump();
    const auto lines = [&] {
        const std::string text = dir.read(kLog);
        return std::count(text.begin(), text.end(), '\n');
    };
    ASSERT_TRUE(app->waitFor([&] { return lines() >= 2 + 5; })) << app->dump();  // five rows

    e2e::TerminalOptions options;
    options.argv = e2e::commandFor(e2e::buildDir() / "ecmlog", {"follow", kLog});
    options.workDir = dir.path().string();
    options.env = {{"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}, {"TERM", "xterm-256color"}};
    e2e::Terminal follow(options);

    // The values every row holds, as follow writes them.
    DriveLog log;
    Result<DriveLog> parsed = readDriveLog(kLog, dir.read(kLog));
    ASSERT_TRUE(parsed.ok()) << parsed.problem();
    log = std::move(*parsed);
    ASSERT_FALSE(log.rows.empty());
    const std::string speed = valueText(log.rows.back().value(kEngineSpeed), "RPM");
    const std::string coolant = valueText(log.rows.back().value(kCoolant), "F");
    ASSERT_TRUE(follow.waitForText(speed)) << speed << "\n" << follow.dump();
    ASSERT_TRUE(follow.waitForText(coolant)) << coolant << "\n" << follow.dump();
    EXPECT_TRUE(follow.waitFor([&] {
        return follow.rowText(1).find("|  logging  |") != std::string::npos;
    })) << follow.dump();
    EXPECT_TRUE(follow.waitForText("rows/s")) << follow.dump();

    // Logging off: the empty line, then three seconds without a row.
    app->type("L");
    ASSERT_TRUE(app->waitFor([&] { return app->textAt(25, 25, 3) == "OFF"; })) << app->dump();
    EXPECT_TRUE(follow.waitForText("logging off")) << follow.dump();
    EXPECT_TRUE(follow.waitForText(": logging is switched off in ecmlink (L switches it on)"))
        << follow.dump();

    follow.type("q");
    EXPECT_EQ(follow.waitForExit(), 0) << follow.dump();
    EXPECT_FALSE(follow.altScreenActive()) << "the terminal is given back";
    ASSERT_NO_FATAL_FAILURE(quit());
}

// A locale that is not UTF-8 (a board's console, a service): no garbage
// drawn, but what to set, and the terminal as it was.
TEST_F(FollowBesideADrive, WithoutAUtf8LocaleItSaysWhatToSetAndDrawsNothing) {
    e2e::TerminalOptions options;
    options.argv = e2e::commandFor(e2e::buildDir() / "ecmlog", {"follow", kLog});
    options.workDir = dir.path().string();
    options.env = {{"LANG", "C"}, {"LC_ALL", "C"}, {"TERM", "xterm-256color"}};
    e2e::Terminal follow(options);
    EXPECT_EQ(follow.waitForExit(), 1) << follow.dump();
    std::string screen = follow.screenText();
    std::erase(screen, '\n');  // the message wraps at the terminal's edge
    EXPECT_NE(screen.find("this locale (LC_ALL=C) is not UTF-8"), std::string::npos) << screen;
    EXPECT_NE(screen.find("LANG=C.UTF-8 ecmlog follow LOG"), std::string::npos) << screen;
    EXPECT_FALSE(follow.altScreenActive());
}

// follow in each terminal it may be opened in, beside ecmlink or alone: the
// status and keys' lines whole on their rows (a line too long would wrap
// onto the next), every default chart's name whole or shortened at a word,
// a blank between each label and its chart, and the terminal given back.
TEST(FollowInAnyTerminal, FitsFromEightyByTwentyFourUp) {
    e2e::ScratchDir dir;
    std::ofstream(dir.file(kLog), std::ios::binary) << testing::syntheticDrive(60);
    const std::vector<std::string> names = {"Engine Speed",
                                            "Mass Air Flow Rate Measurement",
                                            "Oxygen Sensor Value",
                                            "Base Pulse Fuel Closed-Loop Coarse Correction",
                                            "Base Pulse Fuel Closed-Loop Fine Correction",
                                            "Coolant Temperature"};
    for (const auto& size :
         {std::pair{80, 24}, std::pair{80, 25}, std::pair{100, 30}, std::pair{161, 25}}) {
        // Named copies, not a structured binding: clang 14 refuses one in a lambda.
        const int cols = size.first, rows = size.second;
        SCOPED_TRACE(std::to_string(cols) + "x" + std::to_string(rows));
        e2e::TerminalOptions options;
        options.argv = e2e::commandFor(e2e::buildDir() / "ecmlog", {"follow", kLog});
        options.workDir = dir.path().string();
        options.env = {{"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}, {"TERM", "xterm-256color"}};
        options.rows = rows;
        options.cols = cols;
        e2e::Terminal follow(options);
        ASSERT_TRUE(follow.waitFor([&] {
            return follow.rowText(rows).starts_with("q quit") &&
                   follow.rowText(1).starts_with(kLog + "  |  ") &&
                   follow.rowText(3).starts_with(">Engine Speed");
        })) << follow.dump();
        EXPECT_NE(follow.rowText(rows).find("a add  d drop"), std::string::npos) << follow.dump();
        const FollowLayout layout = followLayout(cols, rows, names.size(), 0);
        ASSERT_EQ(layout.shownCharts, names.size());
        for (std::size_t chart = 0; chart < names.size(); ++chart) {
            const int top = 3 + static_cast<int>(chart) * layout.chartRows;
            std::string label = follow.textAt(top, 2, layout.labelWidth - 2);
            label.erase(label.find_last_not_of(' ') + 1);
            const std::string& name = names[chart];
            const std::string cut =
                label.substr(std::min(label.size(), std::string("\u2026").size()));
            EXPECT_TRUE(label == name || (label.starts_with("\u2026") && name.ends_with(" " + cut)))
                << "\"" << label << "\" of \"" << name << "\"\n"
                << follow.dump();
            for (int row = top; row < top + layout.chartRows; ++row)
                EXPECT_EQ(follow.textAt(row, layout.labelWidth, 1), " ") << follow.dump();
        }
        follow.type("q");
        EXPECT_EQ(follow.waitForExit(), 0) << follow.dump();
        EXPECT_FALSE(follow.altScreenActive());
    }
}

}  // namespace
}  // namespace ecm::ecmlog
