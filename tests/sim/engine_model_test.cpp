#include "engine_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

namespace ecm::sim {
namespace {

// The bytes read back as the monitor's derived values would show them.
struct Reading {
    double rpm, coolantF, throttlePct, mph, batteryV, airFlowGs, sparkDeg, pulseMs, airTempF;
    double refPeriodRpm;  // engine speed from the reference-pulse period
    int runSeconds;
};

int at(const DataBytes& d, int channel) {
    return d[static_cast<std::size_t>(channel - 1)];
}
int word(const DataBytes& d, int channel) {
    return at(d, channel) * 256 + at(d, channel + 1);
}

Reading read(const DataBytes& d) {
    Reading r{};
    r.rpm = at(d, 11) * 25.0;
    r.coolantF = at(d, 8) * 1.35 - 40;
    r.throttlePct = at(d, 10) / 2.56;
    r.mph = at(d, 14) + at(d, 15) / 256.0;
    r.batteryV = at(d, 34) * 0.1;
    r.airFlowGs = at(d, 36) + at(d, 37) / 256.0;
    r.sparkDeg = word(d, 39) / 2.844;
    r.pulseMs = word(d, 45) * 0.015258788;
    r.airTempF = at(d, 29);
    r.refPeriodRpm = 60e6 / (word(d, 12) * 15.26 * 4);
    r.runSeconds = word(d, 52);
    return r;
}

// Ten minutes in 0.1 s steps, one reading per step.
std::vector<DataBytes> run(Scenario scenario, int steps = 6000, double dt = 0.1,
                           const std::vector<FuelError>& fuelErrors = {}) {
    EngineState s = startEngine(scenario, fuelErrors);
    std::vector<DataBytes> out{encodeEngine(s)};
    for (int i = 0; i < steps; ++i) {
        advanceEngine(s, dt);
        out.push_back(encodeEngine(s));
    }
    return out;
}

bool closedLoop(const DataBytes& d) {
    return (at(d, 9) & 0x01) != 0;
}

bool purging(const DataBytes& d) {
    return (at(d, 21) & 0x20) != 0;
}

// The region the documentation names, where the drive cruises at 60 mph.
const FuelError kCruiseLean{2000, 2800, 30, 45, 8};

bool inCruiseRegion(const Reading& r) {
    return r.rpm >= 2000 && r.rpm < 2800 && r.airFlowGs >= 30 && r.airFlowGs < 45;
}

TEST(EngineModel, StaysInPlausibleRanges) {
    for (Scenario scenario : {Scenario::Idle, Scenario::Drive, Scenario::Static}) {
        for (const DataBytes& d : run(scenario)) {
            const Reading r = read(d);
            EXPECT_GE(r.rpm, 600);
            EXPECT_LE(r.rpm, 4000);
            EXPECT_NEAR(r.refPeriodRpm, r.rpm, r.rpm * 0.05 + 25);  // the byte is rpm/25
            EXPECT_GE(r.coolantF, 55);
            EXPECT_LE(r.coolantF, 200);
            EXPECT_GE(r.throttlePct, 0);
            EXPECT_LE(r.throttlePct, 100);
            EXPECT_GE(r.mph, 0);
            EXPECT_LE(r.mph, 65);
            EXPECT_GE(r.batteryV, 13.5);
            EXPECT_LE(r.batteryV, 14.5);
            EXPECT_GE(r.airFlowGs, 2);
            EXPECT_LE(r.airFlowGs, 120);
            EXPECT_GE(r.sparkDeg, 5);
            EXPECT_LE(r.sparkDeg, 45);
            EXPECT_LE(r.pulseMs, 12);
            EXPECT_GE(r.airTempF, 70);
            EXPECT_LE(r.airTempF, 110);
            EXPECT_EQ(at(d, 1), kPromIdHigh);
            EXPECT_EQ(at(d, 2), kPromIdLow);
            if (::testing::Test::HasFailure()) return;  // one bad reading says enough
        }
    }
}

TEST(EngineModel, WarmsUpAndCountsRunningTime) {
    for (Scenario scenario : {Scenario::Idle, Scenario::Drive}) {
        const std::vector<DataBytes> bytes = run(scenario);
        const Reading first = read(bytes.front());
        const Reading last = read(bytes.back());
        EXPECT_LT(first.coolantF, 65);
        EXPECT_GT(last.coolantF, 170);
        for (std::size_t i = 1; i < bytes.size(); ++i)
            ASSERT_GE(at(bytes[i], 8), at(bytes[i - 1], 8));
        EXPECT_EQ(last.runSeconds - first.runSeconds, 600);
        // A cold engine idles higher; the warm idle settles near 700 rpm.
        EXPECT_GT(first.rpm, 1000);
        if (scenario == Scenario::Idle) {
            EXPECT_LT(last.rpm, 800);
        }
    }
}

TEST(EngineModel, DriveGoesSomewhereAndComesBack) {
    const std::vector<DataBytes> bytes = run(Scenario::Drive);
    double topSpeed = 0;
    int stops = 0;
    bool moving = false;
    std::set<int> distanceCounts;
    for (const DataBytes& d : bytes) {
        const Reading r = read(d);
        topSpeed = std::max(topSpeed, r.mph);
        if (r.mph > 30) moving = true;
        if (moving && r.mph < 0.5) {
            ++stops;
            moving = false;
        }
        distanceCounts.insert(at(d, 51));
    }
    EXPECT_GT(topSpeed, 55);
    EXPECT_GE(stops, 6);                     // one round every 80 s
    EXPECT_GT(distanceCounts.size(), 200u);  // the distance counter runs round
}

TEST(EngineModel, IdleStaysParked) {
    for (const DataBytes& d : run(Scenario::Idle)) {
        ASSERT_EQ(read(d).mph, 0);
        ASSERT_LT(read(d).throttlePct, 3);
        ASSERT_TRUE(at(d, 21) & 0x02);  // park/neutral
    }
}

TEST(EngineModel, FlagBytesToggleAndTroubleCodesStayClear) {
    // Once the loop closes, the rich bit of byte 9 follows the oxygen sensor;
    // the air conditioning cycles; byte 23 ticks once a second.
    const std::vector<DataBytes> bytes = run(Scenario::Idle);
    int richChanges = 0;
    int closedLoop = 0;
    int acChanges = 0;
    int ticks = 0;
    for (std::size_t i = 1; i < bytes.size(); ++i) {
        const int changed = at(bytes[i], 9) ^ at(bytes[i - 1], 9);
        richChanges += (changed & 0x02) ? 1 : 0;
        acChanges += (changed & 0x20) ? 1 : 0;
        closedLoop += (at(bytes[i], 9) & 0x01) ? 1 : 0;
        ticks += (at(bytes[i], 23) != at(bytes[i - 1], 23)) ? 1 : 0;
        for (int code = 3; code <= 7; ++code) ASSERT_EQ(at(bytes[i], code), 0) << code;
    }
    EXPECT_GT(closedLoop, 1000);
    EXPECT_GT(richChanges, 200);
    EXPECT_GT(acChanges, 20);
    EXPECT_NEAR(ticks, 600, 2);
    EXPECT_GT(at(bytes.back(), 18), 0);  // cross counts
}

TEST(EngineModel, StaticNeverChangesAndRepeatsExactly) {
    const std::vector<DataBytes> bytes = run(Scenario::Static, 500);
    for (const DataBytes& d : bytes) ASSERT_EQ(d, bytes.front());
    EXPECT_EQ(run(Scenario::Drive, 900), run(Scenario::Drive, 900));  // no hidden randomness
}

TEST(EngineModel, DriveCruisesInClosedLoopWhereATunerWouldLook) {
    // Each 80 s round holds about 20 s at 60 mph, in 2000-2800 rpm and
    // 30-45 g/s and in learn cell 10: long enough for the learning to show.
    const std::vector<DataBytes> bytes = run(Scenario::Drive);
    int inRegion = 0;
    for (const DataBytes& d : bytes) {
        const Reading r = read(d);
        if (closedLoop(d) && r.runSeconds >= 160 && r.runSeconds < 480 && inCruiseRegion(r)) {
            ++inRegion;
            EXPECT_EQ(at(d, 44), 10) << r.rpm << " rpm, " << r.airFlowGs << " g/s";
        }
    }
    EXPECT_GT(inRegion, 4 * 170);  // four rounds, 17 s or more each at 10 samples a second
    EXPECT_LT(inRegion, 4 * 220);
}

TEST(EngineModel, LearnCellByteFollowsEngineSpeedAndAirFlow) {
    for (const DataBytes& d : run(Scenario::Drive)) {
        const Reading r = read(d);
        // The bytes round engine speed down to 25 rpm: only a cell edge may differ.
        const int cell = at(d, 44);
        ASSERT_LE(cell, 15);
        ASSERT_NEAR(cell % 4, learnCell(r.rpm, r.airFlowGs) % 4, 1) << r.rpm;
        ASSERT_EQ(cell / 4, learnCell(r.rpm, r.airFlowGs) / 4) << r.airFlowGs;
    }
}

TEST(EngineModel, WithoutAFuelErrorTheCorrectionsStayAbout128) {
    // The purge's vapour pulls the fine correction down by its 3 % while it
    // runs (and a moment after); the block learn is held meanwhile.
    for (Scenario scenario : {Scenario::Idle, Scenario::Drive, Scenario::Static}) {
        int fineSwings = 0;
        const std::vector<DataBytes> bytes = run(scenario);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const DataBytes& d = bytes[i];
            ASSERT_EQ(at(d, 20), 128);
            ASSERT_GE(at(d, 19), purging(d) || (i > 0 && purging(bytes[i - 1])) ? 118 : 121);
            ASSERT_LE(at(d, 19), 132);
            if (!closedLoop(d)) {
                ASSERT_EQ(at(d, 19), 128);
            }
            if (i > 0 && at(d, 19) != at(bytes[i - 1], 19)) ++fineSwings;
        }
        if (scenario != Scenario::Static) {
            EXPECT_GT(fineSwings, 1000);
        }
    }
}

TEST(EngineModel, ClosedLoopFlagsAndTheFuelBytesAgree) {
    const std::vector<DataBytes> bytes = run(Scenario::Drive, 6000, 0.1, {kCruiseLean});
    for (const DataBytes& d : bytes) {
        const Reading r = read(d);
        if (!closedLoop(d)) {
            ASSERT_EQ(at(d, 19), 128);
            ASSERT_EQ(at(d, 20), 128);
            ASSERT_FALSE(at(d, 21) & 0x40);  // no fuel learning
            continue;
        }
        ASSERT_GE(r.coolantF, 149);  // warm: over the closed-loop threshold, 150 F
        ASSERT_TRUE(at(d, 22) & 0x01);
        ASSERT_EQ((at(d, 21) & 0x40) != 0, !purging(d));  // learning, unless purging
        ASSERT_EQ(at(d, 56) != 0, purging(d));            // the purge duty
        ASSERT_LT(r.throttlePct, 50);                     // no power enrichment
        ASSERT_FALSE(at(d, 9) & 0x08);                    // no fuel cut
        const bool rich = (at(d, 9) & 0x02) != 0;         // the sensor's side
        ASSERT_EQ(rich, at(d, 17) * 4.42 > 450) << at(d, 17);
        ASSERT_EQ(rich, (at(d, 22) & 0x02) != 0);
    }
}

TEST(EngineModel, AFuelErrorShowsInTheLearnedCorrections) {
    // +8 % lean in 2000-2800 rpm, 30-45 g/s: once learned, the coarse
    // correction reads about 138 there and 128 everywhere else, the fine one
    // swings about 128 in both.
    struct Samples {
        std::vector<int> fine, coarse;
    };
    for (const double percent : {8.0, -8.0}) {
        SCOPED_TRACE(percent);
        FuelError region = kCruiseLean;
        region.percent = percent;
        Samples inside;
        Samples outside;
        const std::vector<DataBytes> bytes = run(Scenario::Drive, 6000, 0.1, {region});
        for (const DataBytes& d : bytes) {
            const Reading r = read(d);
            // After the first visit, and where the vapour leaves the mixture alone.
            if (!closedLoop(d) || purging(d) || r.runSeconds < 240) continue;
            Samples& to = inCruiseRegion(r) ? inside : outside;
            to.fine.push_back(at(d, 19));
            to.coarse.push_back(at(d, 20));
        }
        const auto mean = [](const std::vector<int>& v) {
            double sum = 0;
            for (int x : v) sum += x;
            return v.empty() ? 0 : sum / static_cast<double>(v.size());
        };
        ASSERT_GT(inside.coarse.size(), 400u);
        ASSERT_GT(outside.coarse.size(), 1000u);
        EXPECT_NEAR(mean(inside.coarse), 128 * (1 + percent / 100), 1);
        EXPECT_NEAR(mean(inside.fine), 128, 1.5);
        EXPECT_NEAR(mean(outside.coarse), 128, 0.5);
        EXPECT_NEAR(mean(outside.fine), 128, 1);
    }
}

TEST(EngineModel, FuelErrorMakesTheMixtureLeanUntilTheEcmCorrectsIt) {
    // In open loop the ECM corrects nothing, so the engine gets the error
    // unchecked: under power enrichment the air/fuel byte reads 8 % leaner.
    const FuelError everywhere{0, 10000, 0, 256, 8};
    const std::vector<DataBytes> plain = run(Scenario::Drive, 1200);
    const std::vector<DataBytes> lean = run(Scenario::Drive, 1200, 0.1, {everywhere});
    int compared = 0;
    for (std::size_t i = 0; i < plain.size(); ++i) {
        if (!(at(plain[i], 9) & 0x10)) continue;  // power enrichment
        ++compared;
        EXPECT_NEAR(at(lean[i], 48), at(plain[i], 48) * 1.08, 1.5);
    }
    EXPECT_GT(compared, 50);
}

TEST(EngineModel, StaticEngineHasLearnedItsFuelErrorAlready) {
    const FuelError idleRich{0, 1200, 0, 15, -6};
    const std::vector<DataBytes> bytes = run(Scenario::Static, 100, 0.1, {idleRich});
    for (const DataBytes& d : bytes) ASSERT_EQ(d, bytes.front());
    EXPECT_TRUE(closedLoop(bytes.front()));
    EXPECT_EQ(at(bytes.front(), 44), 0);
    EXPECT_EQ(at(bytes.front(), 20), 120);  // 128 x 0.94
    EXPECT_EQ(at(bytes.front(), 19), 128);
    const std::vector<DataBytes> elsewhere = run(Scenario::Static, 1, 0.1, {kCruiseLean});
    EXPECT_EQ(at(elsewhere.front(), 20), 128);
    EXPECT_EQ(at(elsewhere.front(), 19), 128);
}

// Seconds of closed loop with the purge open, and the fine correction's mean
// there and elsewhere in closed loop, over a drive in 0.1 s steps.
struct PurgeFigures {
    double purgeS = 0, closedS = 0;
    double finePurging = 0, fineOtherwise = 0;
    std::set<int> coarse;
};

PurgeFigures purgeFigures(Purge purge) {
    EngineState s = startEngine(Scenario::Drive, {}, purge);
    PurgeFigures f;
    int purgeRows = 0, otherRows = 0;
    for (int i = 0; i < 6000; ++i) {
        advanceEngine(s, 0.1);
        const DataBytes d = encodeEngine(s);
        if (!closedLoop(d)) continue;
        f.closedS += 0.1;
        f.coarse.insert(at(d, 20));
        if (purging(d)) {
            f.purgeS += 0.1;
            f.finePurging += at(d, 19);
            ++purgeRows;
        } else {
            f.fineOtherwise += at(d, 19);
            ++otherRows;
        }
    }
    f.finePurging = purgeRows > 0 ? f.finePurging / purgeRows : 0;
    f.fineOtherwise /= otherRows;
    return f;
}

TEST(EngineModel, PurgeMakesTheMixtureRichAndHoldsTheBlockLearn) {
    // A normal canister purges 6 s of every 15 off idle in warm closed loop,
    // a full one 11 s: the fine correction takes its 3 % (10 %) out, and the
    // coarse one, held meanwhile, learns nothing of it.
    struct Case {
        Purge purge;
        double shareLow, shareHigh;  // of the closed-loop time
        double fineDrop;             // counts
    };
    const Case cases[] = {{Purge::None, 0, 0, 0},
                          {Purge::Normal, 0.2, 0.45, 128 * 0.03},
                          {Purge::Heavy, 0.45, 0.8, 128 * 0.10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.purge));
        const PurgeFigures f = purgeFigures(c.purge);
        EXPECT_GE(f.purgeS / f.closedS, c.shareLow);
        EXPECT_LE(f.purgeS / f.closedS, c.shareHigh);
        EXPECT_NEAR(f.fineOtherwise, 128, 0.7);
        if (c.purge != Purge::None) {
            EXPECT_NEAR(128 - f.finePurging, c.fineDrop, 2.5);  // less the first ramp
        }
        EXPECT_EQ(f.coarse, std::set<int>{128});
    }
}

TEST(EngineModel, ALargeErrorPinsTheCoarseCorrectionAndTheFineCarriesTheRest) {
    // +25 % is past the coarse correction's +17 %: it sits at 150, and the
    // fine one holds about 128 x 1.25 / 1.17, so together they still give +25 %.
    const std::vector<DataBytes> bytes =
        run(Scenario::Drive, 6000, 0.1, {{2000, 2800, 30, 45, 25}});
    int pinned = 0, inRegion = 0;
    double product = 0;
    for (const DataBytes& d : bytes) {
        const Reading r = read(d);
        if (!closedLoop(d) || purging(d) || r.runSeconds < 300 || !inCruiseRegion(r)) continue;
        ++inRegion;
        pinned += at(d, 20) == 150 ? 1 : 0;
        product += at(d, 19) * at(d, 20) / (128.0 * 128.0);
    }
    ASSERT_GT(inRegion, 300);
    EXPECT_EQ(pinned, inRegion);
    EXPECT_NEAR(product / inRegion, 1.25, 0.01);
}

TEST(EngineModel, ScenarioNames) {
    Scenario s = Scenario::Static;
    EXPECT_TRUE(parseScenario("idle", s));
    EXPECT_EQ(s, Scenario::Idle);
    EXPECT_TRUE(parseScenario("drive", s));
    EXPECT_EQ(s, Scenario::Drive);
    EXPECT_TRUE(parseScenario("static", s));
    EXPECT_EQ(s, Scenario::Static);
    EXPECT_FALSE(parseScenario("Drive", s));
    EXPECT_FALSE(parseScenario("", s));
    Purge purge = Purge::Normal;
    EXPECT_TRUE(parsePurge("heavy", purge));
    EXPECT_EQ(purge, Purge::Heavy);
    EXPECT_TRUE(parsePurge("none", purge));
    EXPECT_EQ(purge, Purge::None);
    EXPECT_TRUE(parsePurge("normal", purge));
    EXPECT_EQ(purge, Purge::Normal);
    EXPECT_FALSE(parsePurge("full", purge));
    EXPECT_EQ(purge, Purge::Normal);
}

}  // namespace
}  // namespace ecm::sim
