// The fuel correction a tuner pastes, on drives of the simulated engine
// written as ecmlink logs them: a known fuel error must come back as that
// percentage in its learn cell and nowhere else, however much the canister
// purges; a large one with the out-of-authority flag. Then the rules one by
// one on small logs, the settling, the grid's edges and the text.
#include "analysis/learn_correction.h"

#include <gtest/gtest.h>

#include <map>

#include "analysis/correction_text.h"
#include "log_writer.h"
#include "report/report_correction_html.h"
#include "sim_drive.h"

namespace ecm::ecmlog {
namespace {

using testing::EngineMoment;
using testing::enginePacket;
using testing::LogWriter;
using testing::shippedDefinitions;
using testing::SimDrive;
using testing::simDriveLog;

DriveLog read(const std::string& text) {
    Result<DriveLog> parsed = readDriveLog("ECMLOG.CSV", text);
    EXPECT_TRUE(parsed.ok()) << parsed.problem();
    return parsed ? std::move(*parsed) : DriveLog{};
}

DriveCorrection correctionOf(const DriveLog& log, const LearnRules& rules = {}) {
    CorrectionBuilder builder(rules);
    for (std::size_t i = 0; i < log.rows.size(); ++i)
        builder.add(log, log.rows[i], i + 1 < log.rows.size() ? &log.rows[i + 1] : nullptr);
    return builder.finish();
}

DriveCorrection correctionOf(const SimDrive& drive, const LearnRules& rules = {}) {
    return correctionOf(read(simDriveLog(drive)), rules);
}

// Each trusted cell's figure, by cell.
std::map<int, double> trustedCells(const DriveCorrection& c) {
    std::map<int, double> cells;
    for (std::size_t i = 0; i < c.learnCells.size(); ++i)
        if (c.learnCells[i].trusted()) cells[static_cast<int>(i)] = c.learnCells[i].percent();
    return cells;
}

// The region the drive cruises at 60 mph (learn cell 10), at 45 mph (cell 5),
// and one across both of them.
sim::FuelError region(double rpmLow, double rpmHigh, double airLow, double airHigh, double p) {
    return {rpmLow, rpmHigh, airLow, airHigh, p};
}
const sim::FuelError kCell10{2000, 2800, 30, 45, 0};
const sim::FuelError kCell5{1200, 2000, 15, 30, 0};

sim::FuelError withPercent(sim::FuelError e, double percent) {
    e.percent = percent;
    return e;
}

// Ten minutes of the drive scenario, with the error (and purge) of each case:
// the named cell reads the error within its tolerance, every other trusted
// cell within half a percent of none.
TEST(LearnCorrectionDrives, AKnownErrorComesBackInItsCellAndNowhereElse) {
    struct Case {
        const char* name;
        std::vector<sim::FuelError> errors;
        sim::Purge purge;
        int cell;  // -1: none
        double percent, tolerance;
        bool outOfAuthority;
    };
    const Case cases[] = {
        {"+8 % at 60 mph", {withPercent(kCell10, 8)}, sim::Purge::Normal, 10, 8, 0.5, false},
        {"-6 % at 45 mph", {withPercent(kCell5, -6)}, sim::Purge::Normal, 5, -6, 0.5, false},
        {"+25 % at 60 mph", {withPercent(kCell10, 25)}, sim::Purge::Normal, 10, 25, 1, true},
        {"no error", {}, sim::Purge::Normal, -1, 0, 0.5, false},
        {"+8 %, heavy purge", {withPercent(kCell10, 8)}, sim::Purge::Heavy, 10, 8, 0.5, false},
        {"+8 %, no purge", {withPercent(kCell10, 8)}, sim::Purge::None, 10, 8, 0.5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimDrive drive;
        drive.fuelErrors = c.errors;
        drive.purge = c.purge;
        const DriveCorrection correction = correctionOf(drive);
        const std::map<int, double> cells = trustedCells(correction);
        EXPECT_GE(cells.size(), 3u);
        for (const auto& [cell, percent] : cells) {
            const Correction& figures = correction.learnCells[static_cast<std::size_t>(cell)];
            if (cell == c.cell) {
                EXPECT_NEAR(percent, c.percent, c.tolerance) << "cell " << cell;
                EXPECT_EQ(figures.outOfAuthority(), c.outOfAuthority) << "cell " << cell;
                EXPECT_LT(figures.standardError(), c.tolerance) << "cell " << cell;
            } else {
                EXPECT_NEAR(percent, 0, 0.5) << "cell " << cell;
                EXPECT_FALSE(figures.outOfAuthority()) << "cell " << cell;
            }
        }
        if (c.cell >= 0) {
            EXPECT_EQ(cells.count(c.cell), 1u) << "cell " << c.cell << " trusted";
            EXPECT_EQ(cellToFix(correction), c.cell);
        }
    }
}

TEST(LearnCorrectionDrives, HeavyPurgeGivesTheFiguresOfNoPurge) {
    SimDrive plain, heavy;
    plain.fuelErrors = heavy.fuelErrors = {withPercent(kCell10, 8)};
    plain.purge = sim::Purge::None;
    heavy.purge = sim::Purge::Heavy;
    const DriveCorrection without = correctionOf(plain), with = correctionOf(heavy);
    const std::map<int, double> a = trustedCells(without), b = trustedCells(with);
    int compared = 0;
    for (const auto& [cell, percent] : b) {
        if (a.count(cell) == 0) continue;
        ++compared;
        EXPECT_NEAR(percent, a.at(cell), 0.5) << "cell " << cell;
    }
    EXPECT_GE(compared, 3);
    EXPECT_GT(with.leftOut[static_cast<std::size_t>(LeftOut::Purging)], 1000u);
    // Counted with the purging rows, the heavy drive's cell 10 reads well
    // under its error: the vapour's 10 % is in them.
    LearnRules loose;
    loose.purgeOff = loose.learning = false;
    SimDrive again = heavy;
    const DriveCorrection blended = correctionOf(again, loose);
    EXPECT_LT(blended.learnCells[10].percent(), 8 - 2);
}

TEST(LearnCorrectionDrives, ARegionAcrossTwoCellsCorrectsEachInPart) {
    // 1610-2135 rpm at 20-40 g/s holds the upper part of the 45 mph cruise
    // (cell 5, about 1600 rpm) and the lower part of the 60 mph one (cell 10,
    // about 2135 rpm): each cell learns the share of its time in the region.
    SimDrive drive;
    drive.fuelErrors = {region(1610, 2135, 20, 40, 8)};
    const DriveCorrection correction = correctionOf(drive);
    for (int cell : {5, 10}) {
        const Correction& c = correction.learnCells[static_cast<std::size_t>(cell)];
        ASSERT_TRUE(c.trusted()) << "cell " << cell;
        EXPECT_GT(c.percent(), 1.5) << "cell " << cell;
        EXPECT_LT(c.percent(), 6.5) << "cell " << cell;
    }
}

TEST(LearnCorrectionDrives, EachRuleRemovesItsRowsAndTheyAddUp) {
    SimDrive drive;
    drive.fuelErrors = {withPercent(kCell10, 8)};
    const DriveCorrection c = correctionOf(drive);
    std::size_t left = 0;
    for (std::size_t n : c.leftOut) left += n;
    EXPECT_EQ(left + c.rowsCounted, c.rows);
    for (LeftOut why : {LeftOut::LoopOpen, LeftOut::Purging, LeftOut::Settling})
        EXPECT_GT(c.leftOut[static_cast<std::size_t>(why)], 100u) << static_cast<int>(why);
    EXPECT_EQ(c.leftOut[static_cast<std::size_t>(LeftOut::NoBits)], 1u);  // the last row
    EXPECT_TRUE(c.missingBits.empty());
    EXPECT_EQ(c.promId, 0x1857);
    EXPECT_FALSE(c.promIdChanged);
    // The corrections the drive reached, against the ECM's limits.
    EXPECT_EQ(c.coarseReached.high, 138);
    EXPECT_EQ(c.coarseReached.low, 128);
}

// --- The rules on small logs ---------------------------------------------

// One row every 1/8 s (exact in the log's text), each with the bits its own packet had.
struct Moment {
    bool loop = true, purge = false, learning = true, warm = true;
    int cell = 10, fine = 128, coarse = 138;
};

std::string smallLog(const std::vector<Moment>& moments) {
    LogWriter writer(shippedDefinitions());
    writer.loggingOn();
    float t = 0;
    for (const Moment& m : moments) {
        EngineMoment e;
        e.rpm = 2100;
        e.airFlow = 36;
        e.closedLoop = m.loop;
        e.fine = m.fine;
        e.coarse = m.coarse;
        e.learnCell = m.cell;
        testing::Packet p = enginePacket(e);
        p[20] = static_cast<std::uint8_t>((m.purge ? 0x20 : 0) | (m.learning ? 0x40 : 0));
        p[21] = m.warm ? 0x01 : 0;
        writer.packet(t += 0.125f, p);
    }
    return writer.text();
}

TEST(LearnCorrectionRules, EachRuleLeavesOutItsRowsAndCanBeSwitchedOff) {
    std::vector<Moment> moments(40);                            // 5 s in cell 10
    for (int i = 30; i < 32; ++i) moments[i].loop = false;      // two in open loop
    for (int i = 32; i < 34; ++i) moments[i].purge = true;      // two purging
    for (int i = 34; i < 36; ++i) moments[i].learning = false;  // two not learning
    for (int i = 36; i < 38; ++i) moments[i].warm = false;      // two cold
    const DriveLog log = read(smallLog(moments));
    const DriveCorrection c = correctionOf(log);
    const auto left = [&](LeftOut why) { return c.leftOut[static_cast<std::size_t>(why)]; };
    EXPECT_EQ(left(LeftOut::LoopOpen), 2u);
    EXPECT_EQ(left(LeftOut::Purging), 2u);
    EXPECT_EQ(left(LeftOut::NotLearning), 2u);
    EXPECT_EQ(left(LeftOut::Cold), 2u);
    EXPECT_EQ(left(LeftOut::Settling), 16u + 1u);  // the first 2 s, and row 38 after the rules
    EXPECT_EQ(left(LeftOut::NoBits), 1u);          // row 39: its bits were never logged
    EXPECT_EQ(c.rowsCounted, 14u);                 // rows 16-29
    EXPECT_NEAR(c.learnCells[10].percent(), (138.0 / 128 - 1) * 100, 1e-9);
    EXPECT_NEAR(c.learnCells[10].seconds, 14 * 0.125, 1e-9);

    LearnRules none;
    none.loopClosed = none.purgeOff = none.learning = none.warm = false;
    none.settleS = 0;
    EXPECT_EQ(correctionOf(log, none).rowsCounted, 40u);  // the last row too: no rule needs bits
}

TEST(LearnCorrectionRules, SettlingStartsAgainInEachNewCellAndAfterARuleBroke) {
    std::vector<Moment> moments(60);
    for (int i = 25; i < 60; ++i) moments[i].cell = 9;  // a new cell at row 25
    moments[50].purge = true;                           // and a purge at row 50
    const DriveCorrection c = correctionOf(read(smallLog(moments)));
    // Counted: rows 16-24 in cell 10, 41-49 in cell 9 (2 s after 25), none after the purge.
    EXPECT_EQ(c.learnCells[10].samples, 9);
    EXPECT_EQ(c.learnCells[9].samples, 9);
}

TEST(LearnCorrectionRules, ALogWithoutTheBitsNamesTheRulesItCannotApply) {
    std::string definitions = shippedDefinitions();
    const std::size_t at = definitions.find("Canister purge");
    ASSERT_NE(at, std::string::npos);
    definitions.replace(at, 14, "Purge valve");
    LogWriter writer(definitions);
    writer.loggingOn();
    EngineMoment e;
    for (int i = 0; i < 50; ++i) writer.packet(0.125f * static_cast<float>(i + 1), enginePacket(e));
    const DriveCorrection c = correctionOf(read(writer.text()));
    EXPECT_EQ(c.missingBits, std::vector<std::string>{"Canister purge"});
    EXPECT_NE(correctionText(read(writer.text()), c).find("no \"Canister purge\" bit"),
              std::string::npos);
}

TEST(LearnCorrectionRules, CorrectionIsTheProductOfFineAndCoarse) {
    // The additive rule (fine + coarse - 128) under-reads: 150 and 137 are
    // +25.4 %, not +23.8 %.
    std::vector<Moment> moments(60);
    for (Moment& m : moments) {
        m.fine = 137;
        m.coarse = 150;
    }
    const DriveCorrection c = correctionOf(read(smallLog(moments)));
    EXPECT_NEAR(c.learnCells[10].percent(), (137.0 * 150 / (128 * 128) - 1) * 100, 1e-9);
    EXPECT_NEAR(c.learnCells[10].multiplier(), 137.0 * 150 / (128 * 128), 1e-9);
    EXPECT_TRUE(c.learnCells[10].outOfAuthority());  // coarse at 150 in every row
    EXPECT_EQ(c.learnCells[10].coarseLimitShare(), 1);
}

TEST(LearnCorrection, EdgesParseAndPlaceValues) {
    std::vector<double> edges;
    std::string reason;
    ASSERT_TRUE(parseEdges("1200,2000, 2800", edges, reason)) << reason;
    EXPECT_EQ(edges, (std::vector<double>{1200, 2000, 2800}));
    struct Case {
        double value;
        int cell;
    };
    for (const Case& c : {Case{0, 0}, Case{1199, 0}, Case{1200, 1}, Case{2800, 3}, Case{9e9, 3}})
        EXPECT_EQ(cellOnAxis(edges, c.value), c.cell) << c.value;
    for (const char* bad : {"", "1200,,2000", "2000,1200", "1200,x", "-5", "1200,1200"}) {
        EXPECT_FALSE(parseEdges(bad, edges, reason)) << bad;
        EXPECT_FALSE(reason.empty());
    }
}

TEST(LearnCorrection, TheCalibrationsEdgesMakeTheGridTheLearnCells) {
    // With the edges the learn cells have, each grid cell holds the rows of
    // one learn cell (bar a row at an edge, which the log's 25 rpm steps may
    // put across it), and the page shows that grid as its second view.
    SimDrive drive;
    drive.fuelErrors = {withPercent(kCell10, 8)};
    const DriveLog log = read(simDriveLog(drive));
    CorrectionBuilder builder({}, GridEdges{{1200, 2000, 2800}, {15, 30, 45}});
    for (std::size_t i = 0; i < log.rows.size(); ++i)
        builder.add(log, log.rows[i], i + 1 < log.rows.size() ? &log.rows[i + 1] : nullptr);
    const DriveCorrection c = builder.finish();
    for (int cell : {0, 5, 10}) {
        const Correction& grid = c.gridCell(cell % 4, cell / 4);
        const Correction& learn = c.learnCells[static_cast<std::size_t>(cell)];
        EXPECT_NEAR(grid.samples, learn.samples, learn.samples / 50.0) << "cell " << cell;
        EXPECT_NEAR(grid.percent(), learn.percent(), 0.1) << "cell " << cell;
    }
    const std::string section = correctionSection(c, "card");
    EXPECT_NE(section.find("<table id=\"correction-grid\"><tr><th>rpm \\ g/s</th><th>0-15</th>"
                           "<th>15-30</th><th>30-45</th></tr>"),
              std::string::npos)
        << section;
}

TEST(LearnCorrection, TextTellsTheVerdictTheTableAndTheRows) {
    SimDrive drive;
    drive.fuelErrors = {withPercent(kCell10, 8)};
    const DriveLog log = read(simDriveLog(drive));
    const DriveCorrection c = correctionOf(log);
    const std::string text = correctionText(log, c);
    EXPECT_NE(text.find("Verdict: Cell 10 ("), std::string::npos) << text;
    EXPECT_NE(text.find("rpm, "), std::string::npos);
    EXPECT_NE(text.find(" purging"), std::string::npos);
    EXPECT_NE(text.find("Limits reached: fine "), std::string::npos);
    const std::string table = learnCellTable(c);
    for (std::size_t from = 0, end; (end = table.find('\n', from)) != std::string::npos;
         from = end + 1)
        EXPECT_LE(end - from, 80u) << table.substr(from, end - from);
}

}  // namespace
}  // namespace ecm::ecmlog
