// The fuel-trim table: cells by engine speed and air flow, open-ended at the
// top, and the ECM's learn cells; exact means and spreads; only warm
// closed-loop rows of the range unless told otherwise; the text the summary
// prints; and the synthetic drive's lean region standing out.
#include "analysis/fuel_table.h"

#include <gtest/gtest.h>

#include "analysis/fuel_table_text.h"
#include "log_writer.h"
#include "synthetic_drive.h"

namespace ecm::ecmlog {
namespace {

using testing::EngineMoment;
using testing::enginePacket;
using testing::LogWriter;
using testing::Packet;
using testing::shippedDefinitions;

// With steps of 400 and 16 cells, 399.9 stays in cell 0 and 400 opens cell 1, so a cell owns its
// lower edge but not its upper one. Values below zero are held at cell 0, and 1e9 at cell 15, the
// last.
TEST(FuelTable, CellIndexCutsAtEachStepAndKeepsTheEnds) {
    struct Case {
        double value;
        int cell;
    };
    const std::vector<Case> cases = {{-5, 0},    {0, 0},     {399.9, 0}, {400, 1},
                                     {5999, 14}, {6000, 15}, {1e9, 15}};
    for (const Case& c : cases) EXPECT_EQ(cellIndex(c.value, 400, 16), c.cell) << c.value;
}

// Only the trim, speed, air flow and learn cell are set. The other fields keep the defaults of
// EngineMoment, which must count as warm and closed loop, or the default filter would drop these
// rows.
Packet fuelPacket(int rpm, double airFlow, int fine, int coarse, int learnCell = 0) {
    EngineMoment engine;
    engine.rpm = rpm;
    engine.airFlow = airFlow;
    engine.fine = fine;
    engine.coarse = coarse;
    engine.learnCell = learnCell;
    return enginePacket(engine);
}

// Uses EXPECT, since a gtest ASSERT can't be used in a function that returns a value. A log that
// fails to parse marks the test failed and comes back empty.
DriveLog read(const std::string& text) {
    DriveLog log;
    Result<DriveLog> parsed = readDriveLog("ECMLOG.CSV", text);
    EXPECT_TRUE(parsed.ok()) << parsed.problem();
    if (parsed) log = std::move(*parsed);
    return log;
}

TEST(FuelTable, MeansSpreadsAndCountsPerCell) {
    LogWriter writer(shippedDefinitions());
    writer.loggingOn();
    // The clock is moved on inside each packet call, so rows are 0.1 s apart and the first is at
    // 1.1 s.
    float t = 1;
    for (int i = 0; i < 12; ++i)
        writer.packet(t += 0.1f, fuelPacket(800, 7.5, 131, 125, 2));  // idle
    writer.packet(t += 0.1f, fuelPacket(2500, 40, 120, 130, 7));      // cruise
    // 2500 / 400 and 2575 / 400 both cut to 6, and 40 / 8 and 47.75 / 8 both cut to 5. The pair
    // tests the lower air-flow edge and a value just under the upper one.
    writer.packet(t += 0.1f, fuelPacket(2575, 47.75, 124, 132, 7));   // same cell
    writer.packet(t += 0.1f, fuelPacket(6350, 250, 128, 128, 255));   // the far corner
    const FuelTable table = fuelTrimTable(read(writer.text()));
    EXPECT_EQ(table.rowsCounted, 15u);

    const FuelCell& idle = table.at(2, 0);  // 800-1200 rpm, 0-8 g/s
    EXPECT_EQ(idle.samples, 12);
    EXPECT_EQ(idle.fineMean(), 131);
    EXPECT_EQ(idle.coarseMean(), 125);
    EXPECT_EQ(idle.fineSpread(), 0);

    const FuelCell& cruise = table.at(6, 5);  // 2400-2800 rpm, 40-48 g/s
    EXPECT_EQ(cruise.samples, 2);
    EXPECT_EQ(cruise.fineMean(), 122);
    EXPECT_EQ(cruise.coarseMean(), 131);
    // The spread divides by the number of samples, not by one less: the mean is 122, both readings
    // are 2 away, and the root of (4 + 4) / 2 is 2. Dividing by one less would give about 2.83.
    EXPECT_DOUBLE_EQ(cruise.fineSpread(), 2);  // 120 and 124
    EXPECT_DOUBLE_EQ(cruise.coarseSpread(), 1);

    const FuelCell& corner = table.at(FuelTable::kRpmCells - 1, FuelTable::kAirFlowCells - 1);
    EXPECT_EQ(corner.samples, 1);
    EXPECT_EQ(corner.fineMean(), 128);

    // The ECM's own cells hold the same rows, by byte 44.
    ASSERT_TRUE(table.hasLearnCells);
    EXPECT_EQ(table.learnCells[2].samples, 12);
    EXPECT_EQ(table.learnCells[7].samples, 2);
    EXPECT_DOUBLE_EQ(table.learnCells[7].fineSpread(), 2);
    // 255 is the largest value a byte holds, so the learn cells must have room for index 255.
    EXPECT_EQ(table.learnCells[255].samples, 1);
}

TEST(FuelTable, OnlyWarmClosedLoopRowsOfTheRangeCount) {
    struct Case {
        const char* what;
        bool closedLoop;
        double coolantF;
        FuelFilter filter;
        bool counted;
    };
    // Turning off closedLoopOnly lifts the coolant limit as well, which is why the open-loop case
    // at 60 F is counted.
    FuelFilter all;
    all.closedLoopOnly = false;
    // Each case logs its single row at 20 s. A range ending at 20 therefore tests that the end is
    // included, and one starting at 20.01 just misses the row.
    FuelFilter range;
    range.from = 10;
    range.to = 20;
    FuelFilter later;
    later.from = 20.01;
    // The coolant cut falls between 148.6 and 149.95 F, a little under the 150 F that the summary
    // text prints.
    const std::vector<Case> cases = {
        {"warm closed loop", true, 190, {}, true},
        {"open loop", false, 190, {}, false},
        {"warming up in closed loop", true, 148.6, {}, false},
        {"at the closed-loop temperature", true, 149.95, {}, true},
        {"open loop, every row asked for", false, 60, all, true},
        {"in the range, at its end", true, 190, range, true},
        {"before the range", true, 190, later, false},
    };
    for (const Case& c : cases) {
        EngineMoment engine;
        engine.closedLoop = c.closedLoop;
        engine.coolantF = c.coolantF;
        LogWriter writer(shippedDefinitions());
        writer.loggingOn();
        writer.packet(20, enginePacket(engine));
        const FuelTable table = fuelTrimTable(read(writer.text()), c.filter);
        EXPECT_EQ(table.rowsCounted, c.counted ? 1u : 0u) << c.what;
        // The default speed and air flow of EngineMoment must fall in 800-1200 rpm and 0-8 g/s for
        // this cell to hold the row.
        EXPECT_EQ(table.at(2, 0).samples, c.counted ? 1 : 0) << c.what;
    }
}

TEST(FuelTable, WithoutTheRawColumnsTheCoolantAloneDecides) {
    EngineMoment open;
    open.closedLoop = false;
    EngineMoment cold;
    cold.coolantF = 100;
    // The false leaves the raw columns out of the log, and with them both the closed-loop state
    // and the learn cell.
    LogWriter writer(shippedDefinitions(), false);
    writer.loggingOn();
    writer.packet(1, enginePacket(open));
    writer.packet(2, enginePacket(cold));
    const FuelTable table = fuelTrimTable(read(writer.text()));
    EXPECT_EQ(table.rowsCounted, 1u);  // open loop cannot be told, warm-up can
    EXPECT_FALSE(table.hasLearnCells);
    EXPECT_FALSE(table.filteredByLoop);
}

TEST(FuelTable, TheSyntheticDrivesLeanRegionStandsOut) {
    const DriveLog log = read(testing::syntheticDrive());
    const FuelTable table = fuelTrimTable(log);
    for (int r = 0; r < FuelTable::kRpmCells; ++r) {
        for (int a = 0; a < FuelTable::kAirFlowCells; ++a) {
            const FuelCell& cell = table.at(r, a);
            // A mean over a handful of rows can stray beyond the tolerances below, so thinly
            // filled cells are not judged.
            if (cell.samples < FuelTable::kFewSamples) continue;
            const double rpmFrom = r * FuelTable::kRpmStep, airFrom = a * FuelTable::kAirFlowStep;
            // A lean cell must lie wholly inside the lean speeds, but its air flow may start up to
            // one step below the lean range and end up to 3 g/s above it. Cells only partly inside
            // the speeds are judged as idle or neutral.
            const bool lean = rpmFrom >= testing::kLeanRpmFrom &&
                              rpmFrom + FuelTable::kRpmStep <= testing::kLeanRpmTo &&
                              airFrom >= testing::kLeanAirFrom - FuelTable::kAirFlowStep &&
                              airFrom + FuelTable::kAirFlowStep <= testing::kLeanAirTo + 3;
            // Idle is told by speed alone, whatever the air flow.
            const bool idle = rpmFrom + FuelTable::kRpmStep <= testing::kIdleRpm + 200;
            if (lean)
                EXPECT_GT(cell.coarseMean(), 133) << r << "," << a;
            else if (idle)
                EXPECT_NEAR(cell.coarseMean(), testing::kIdleCoarse, 0.5) << r << "," << a;
            else
                EXPECT_NEAR(cell.coarseMean(), kNeutralCorrection, 1) << r << "," << a;
            // Fine trim stays neutral in the lean cells too, so the lean region shows in the
            // coarse trim only.
            EXPECT_NEAR(cell.fineMean(), kNeutralCorrection, 1) << r << "," << a;
        }
    }
    // Open loop and warm-up left out: fewer rows than the drive has.
    EXPECT_LT(table.rowsCounted, log.rows.size() * 2 / 3);
    // With no rows counted the loop above would skip each cell and pass, and this lower bound
    // rules that out. For a 900-row drive the count must be between 301 and 599.
    EXPECT_GT(table.rowsCounted, log.rows.size() / 3);
}

TEST(FuelTableText, GridOfTheFilledCellsThenTheLearnCells) {
    LogWriter writer(shippedDefinitions());
    writer.loggingOn();
    float t = 1;
    for (int i = 0; i < 12; ++i) writer.packet(t += 0.1f, fuelPacket(800, 7.5, 131, 125, 2));
    writer.packet(t += 0.1f, fuelPacket(2500, 40, 120, 130, 7));
    writer.packet(t += 0.1f, fuelPacket(2575, 47.75, 124, 132, 7));
    EngineMoment open;
    open.closedLoop = false;
    writer.packet(t += 0.1f, enginePacket(open));
    const DriveLog log = read(writer.text());
    // The same filter goes to the table and to the text, because the heading describes the filter
    // while the counts come from the table.
    const FuelFilter filter;
    const std::string text = fuelTableText(log, fuelTrimTable(log, filter), filter);
    // Columns without rows are dropped, so 40-48 follows 0-8 directly. A dot marks an empty cell
    // and brackets one with few samples, here 2 against 12. Learn-cell lines give cell, samples,
    // fine mean and spread, then coarse mean and spread.
    for (const char* expected : {
             "Fuel trim: 14 of 15 rows, closed loop with coolant 150 F and up",
             "rpm \\ g/s         0-8     40-48\n",
             "800-1200      131/125         .\n",
             "2400-2800           . [122/131]\n",
             "ECM learn cells (byte 44, FuelCell):\n",
             "     2       12   131.0     0.0   125.0     0.0\n",
             "     7        2   122.0     2.0   131.0     1.0  few\n",
         }) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    }
    FuelFilter all;
    all.closedLoopOnly = false;
    EXPECT_NE(fuelTableText(log, fuelTrimTable(log, all), all)
                  .find("Fuel trim: 15 of 15 rows, every row (open loop and warm-up too).\n"),
              std::string::npos);
}

}  // namespace
}  // namespace ecm::ecmlog
