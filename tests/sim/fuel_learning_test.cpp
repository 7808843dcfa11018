#include "fuel_learning.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace ecm::sim {
namespace {

constexpr double kDt = 0.05;  // the engine model's step

// `seconds` of steps at one cell and error; the fine counts of each step.
std::vector<int> run(FuelLearning& f, double seconds, bool closedLoop, int cell, double error) {
    std::vector<int> fine;
    for (int i = 0; i < static_cast<int>(seconds / kDt); ++i) {
        stepLearning(f, closedLoop, cell, error, kDt);
        fine.push_back(fineCounts(f));
    }
    return fine;
}

double mean(const std::vector<int>& values) {
    double sum = 0;
    for (int v : values) sum += v;
    return sum / static_cast<double>(values.size());
}

int switches(const std::vector<int>& fine) {
    // The fine correction turns back each time the oxygen sensor switches.
    int turns = 0;
    for (std::size_t i = 2; i < fine.size(); ++i) {
        const int before = fine[i - 1] - fine[i - 2];
        const int now = fine[i] - fine[i - 1];
        if (before != 0 && now != 0 && (before > 0) != (now > 0)) ++turns;
    }
    return turns;
}

TEST(FuelLearning, CellIndexFromEngineSpeedAndAirFlow) {
    struct Case {
        double rpm, airGs;
        int cell;
    };
    const Case cases[] = {
        {0, 0, 0},      {700, 5, 0},     {1199.9, 14.9, 0}, {1200, 0, 1},   {1999, 10, 1},
        {2000, 0, 2},   {2799, 0, 2},    {2800, 0, 3},      {6000, 0, 3},   {700, 15, 4},
        {1600, 23, 5},  {2400, 29.9, 6}, {3000, 20, 7},     {700, 30, 8},   {1600, 44, 9},
        {2136, 36, 10}, {2000, 30, 10},  {2799, 44.9, 10},  {2800, 40, 11}, {1000, 45, 12},
        {1800, 60, 13}, {2500, 100, 14}, {6375, 255, 15},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(learnCell(c.rpm, c.airGs), c.cell) << c.rpm << " rpm, " << c.airGs << " g/s";
    }
}

TEST(FuelLearning, MixtureErrorIsTheRegionsThatHoldThePoint) {
    const std::vector<FuelError> errors{{2000, 2800, 30, 45, 8}, {2400, 3000, 40, 60, -3}};
    EXPECT_DOUBLE_EQ(mixtureErrorAt(errors, 2136, 36), 0.08);
    EXPECT_DOUBLE_EQ(mixtureErrorAt(errors, 2000, 30), 0.08);  // low ends included
    EXPECT_DOUBLE_EQ(mixtureErrorAt(errors, 2800, 36), 0);     // high ends not
    EXPECT_DOUBLE_EQ(mixtureErrorAt(errors, 2136, 45), 0);
    EXPECT_DOUBLE_EQ(mixtureErrorAt(errors, 1999, 36), 0);
    EXPECT_DOUBLE_EQ(mixtureErrorAt(errors, 2500, 42), 0.05);  // both: they add up
    EXPECT_DOUBLE_EQ(mixtureErrorAt(errors, 2900, 50), -0.03);
    EXPECT_DOUBLE_EQ(mixtureErrorAt({}, 2136, 36), 0);
    const std::vector<FuelError> big{{0, 9000, 0, 200, 40}, {0, 9000, 0, 200, 30}};
    EXPECT_DOUBLE_EQ(mixtureErrorAt(big, 800, 5), 0.5);  // kept within 50 %
    const std::vector<FuelError> rich{{0, 9000, 0, 200, -40}, {0, 9000, 0, 200, -30}};
    EXPECT_DOUBLE_EQ(mixtureErrorAt(rich, 800, 5), -0.5);
}

TEST(FuelLearning, CoarseCorrectionLearnsTheErrorAndFineReturnsToTheMiddle) {
    // 128 x (1 + error), within a count, after a minute in closed loop; the
    // fine correction then swings about 128 as the sensor switches.
    struct Case {
        double error;
        int coarse;
    };
    for (const Case c : {Case{0.08, 138}, Case{-0.08, 118}, Case{0.15, 147}, Case{-0.12, 113},
                         Case{0.03, 132}, Case{0, 128}}) {
        SCOPED_TRACE(c.error);
        FuelLearning f;
        run(f, 60, true, 10, c.error);
        const std::vector<int> fine = run(f, 20, true, 10, c.error);
        EXPECT_NEAR(coarseCounts(f), c.coarse, 1);
        EXPECT_NEAR(mean(fine), 128, 1.5);
        EXPECT_GE(*std::min_element(fine.begin(), fine.end()), 123);
        EXPECT_LE(*std::max_element(fine.begin(), fine.end()), 133);
        EXPECT_GT(switches(fine), 30);  // about twice a second: 40 in 20 s
        EXPECT_NEAR(correctionFactor(f), 1 + c.error, 0.035);
    }
}

TEST(FuelLearning, FineCorrectsAtOnceAndCoarseTakesOverSlowly) {
    FuelLearning f;
    run(f, 1, true, 10, 0.08);
    EXPECT_GE(fineCounts(f), 134);    // the integrator has caught the error
    EXPECT_LE(coarseCounts(f), 130);  // block learn has hardly begun
    run(f, 4, true, 10, 0.08);
    EXPECT_GT(coarseCounts(f), 131);
    EXPECT_LT(coarseCounts(f), 138);
    run(f, 25, true, 10, 0.08);
    EXPECT_NEAR(coarseCounts(f), 138, 1);
    EXPECT_NEAR(fineCounts(f), 128, 4);
}

TEST(FuelLearning, BlockLearnWaitsItsDelayInEachCellAndIsHeldWhenNotAllowed) {
    FuelLearning f;
    // Held (the canister purging): the fine correction alone answers the error.
    for (int i = 0; i < 200; ++i) stepLearning(f, true, false, 10, 0.08, kDt);
    EXPECT_EQ(coarseCounts(f), 128);
    EXPECT_GE(fineCounts(f), 134);
    // Allowed: nothing moves for the delay, then the coarse one takes over.
    for (int i = 0; i < static_cast<int>(kLearnDelayS / kDt) - 1; ++i)
        stepLearning(f, true, true, 10, 0.08, kDt);
    EXPECT_EQ(f.coarse[10], 128);
    run(f, 1, true, 10, 0.08);
    EXPECT_GT(f.coarse[10], 128.5);
    // A new cell waits its own delay, though the fine one is still far off.
    const double learned = f.coarse[10];
    for (int i = 0; i < static_cast<int>(kLearnDelayS / kDt) - 1; ++i)
        stepLearning(f, true, true, 9, 0.08, kDt);
    EXPECT_EQ(f.coarse[9], 128);
    EXPECT_EQ(f.coarse[10], learned);
}

TEST(FuelLearning, OutsideClosedLoopBothReport128AndTheCellsKeepWhatTheyLearned) {
    FuelLearning f;
    run(f, 60, false, 10, 0.08);  // warming up, or open loop: nothing learned
    EXPECT_EQ(fineCounts(f), 128);
    EXPECT_EQ(coarseCounts(f), 128);
    EXPECT_DOUBLE_EQ(correctionFactor(f), 1);
    EXPECT_DOUBLE_EQ(f.coarse[10], 128);

    run(f, 60, true, 10, 0.08);
    ASSERT_NEAR(coarseCounts(f), 138, 1);
    for (int fine : run(f, 30, false, 10, 0.08)) ASSERT_EQ(fine, 128);
    EXPECT_EQ(coarseCounts(f), 128);
    EXPECT_DOUBLE_EQ(correctionFactor(f), 1);
    EXPECT_NEAR(f.coarse[10], 138, 1);  // kept

    // The loop closes again in the same cell: the learned value applies at once.
    run(f, kDt, true, 10, 0.08);
    EXPECT_NEAR(coarseCounts(f), 138, 1);
    EXPECT_NEAR(fineCounts(f), 128, 1);
}

TEST(FuelLearning, OnlyTheCurrentCellLearns) {
    FuelLearning f;
    run(f, 60, true, 10, 0.08);
    run(f, 60, true, 5, 0);
    for (int cell = 0; cell < kLearnCells; ++cell) {
        if (cell == 10) {
            EXPECT_NEAR(f.coarse[10], 138, 1);
        } else {
            EXPECT_DOUBLE_EQ(f.coarse[static_cast<std::size_t>(cell)], 128) << cell;
        }
    }
    EXPECT_EQ(coarseCounts(f), 128);  // reported: the current cell's
}

TEST(FuelLearning, CorrectionsStayWithinTheirBounds) {
    for (const double error : {0.5, 0.3, -0.3, -0.5}) {
        SCOPED_TRACE(error);
        FuelLearning f;
        for (int fine : run(f, 120, true, 3, error)) {
            ASSERT_GE(fine, kFineMin);
            ASSERT_LE(fine, kFineMax);
            ASSERT_GE(coarseCounts(f), kCoarseMin);
            ASSERT_LE(coarseCounts(f), kCoarseMax);
        }
        EXPECT_EQ(coarseCounts(f), error > 0 ? kCoarseMax : kCoarseMin);
    }
    // +30 %: the coarse correction at its top, the fine one carrying the rest.
    FuelLearning f;
    run(f, 120, true, 3, 0.3);
    EXPECT_NEAR(mean(run(f, 10, true, 3, 0.3)), 128 * 1.3 * 128 / kCoarseMax, 1.5);
    // +50 %: beyond both, the fine one stays at its top and the sensor lean.
    FuelLearning beyond;
    run(beyond, 120, true, 3, 0.5);
    EXPECT_EQ(fineCounts(beyond), kFineMax);
    EXPECT_FALSE(beyond.rich);
}

TEST(FuelLearning, NoErrorLearnsNothingHoweverOftenTheLoopOpens) {
    // Loop closures at every phase of the sensor's swing leave no drift.
    FuelLearning f;
    for (int i = 0; i < 2000; ++i) {
        for (int fine : run(f, 1.0 + 0.013 * (i % 97), true, i % 3, 0)) {
            ASSERT_GE(fine, 124);
            ASSERT_LE(fine, 132);
        }
        run(f, 0.5, false, i % 3, 0);
    }
    for (double coarse : f.coarse) EXPECT_DOUBLE_EQ(coarse, 128);
}

TEST(FuelLearning, SettledLearningHoldsTheErrorInTheCoarseCorrection) {
    FuelLearning f;
    settleLearning(f, 0, 0.08);
    EXPECT_EQ(coarseCounts(f), 138);
    EXPECT_EQ(fineCounts(f), 128);
    EXPECT_NEAR(correctionFactor(f), 1.08, 1e-9);
    FuelLearning big;
    settleLearning(big, 7, 0.3);
    EXPECT_EQ(coarseCounts(big), kCoarseMax);
    EXPECT_EQ(fineCounts(big), 142);  // 128 x 1.3 x 128 / 150
    FuelLearning none;
    settleLearning(none, 0, 0);
    EXPECT_EQ(coarseCounts(none), 128);
    EXPECT_EQ(fineCounts(none), 128);
}

}  // namespace
}  // namespace ecm::sim
