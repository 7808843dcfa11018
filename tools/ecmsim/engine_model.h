// A small engine model behind the data stream, so the pages are alive on the
// bench: a cold start that warms up, an idle that settles, and (in the drive
// scenario) an 80-second round of pull-away, cruise, overtake, a cruise at
// 60 and stop. The ECM's fuel learning (fuel_learning.h) runs in it,
// --fuel-error regions make the engine lean or rich there, and the canister
// purge (--purge) makes it richer while it runs and holds the block learn. The state moves
// only when advanceEngine is called with elapsed time; it has no clock of
// its own and no randomness, so equal steps give equal bytes.
#pragma once

#include <string_view>
#include <vector>

#include "fuel_learning.h"
#include "protocol.h"

namespace ecm::sim {

enum class Scenario { Idle, Drive, Static };

// Parses "idle", "drive" or "static"; false for anything else.
bool parseScenario(std::string_view text, Scenario& scenario);

// How much the fuel-vapour canister purges: not at all, a normal canister,
// or a full one (a hot day, a long stand) that purges most of the time and
// adds a lot of fuel.
enum class Purge { None, Normal, Heavy };

// Parses "none", "normal" or "heavy"; false for anything else.
bool parsePurge(std::string_view text, Purge& purge);

// The purge runs in closed loop, warm, off idle, for `onS` of every
// kPurgeCycleS seconds, and the vapour it draws adds `extraFuel` (a
// fraction) to what the injectors give.
inline constexpr double kPurgeCycleS = 15;
struct PurgeShape {
    double onS = 0;
    double extraFuel = 0;
    double dutyPct = 0;  // byte 56
};
PurgeShape purgeShape(Purge purge);

struct EngineState {
    Scenario scenario = Scenario::Drive;
    double clockS = 0;  // time since the engine started
    double coolantF = 60;
    double airTempF = 75;
    double rpmBase = 0;  // engine speed before the small idle wobble
    double rpm = 0;
    double throttlePct = 0;
    double mph = 0;
    double airFlowGs = 0;
    double sparkDeg = 0;
    double pulseMs = 0;
    double batteryV = 14.1;
    double oxygenMv = 450;
    double airFuel = 14.7;           // the mixture the engine gets
    double commandedAirFuel = 14.7;  // the one the ECM's pulse width is for
    double mixtureError = 0;         // --fuel-error at this point, as a fraction
    double distanceMiles = 0;
    double fuelUnits = 0;  // running total of fuel delivered, wraps at 65536
    int crossCounts = 0;   // rich/lean switches of the oxygen sensor
    bool rich = false;
    bool closedLoop = false;
    bool decelCut = false;
    bool airConditioning = false;
    bool purging = false;  // the canister purge valve open
    Purge purge = Purge::Normal;
    int gear = 1;
    std::vector<FuelError> fuelErrors;
    FuelLearning learning;
};

// The state at key-on: cold in idle and drive, fully warm in static. A
// static engine has run long enough to have learned its fuel error.
EngineState startEngine(Scenario scenario, std::vector<FuelError> fuelErrors = {},
                        Purge purge = Purge::Normal);

// Moves the model on by `seconds` (in small internal steps). Static never moves.
void advanceEngine(EngineState& state, double seconds);

// The 63 data-stream bytes for the state, scaled as the ECM sends them.
DataBytes encodeEngine(const EngineState& state);

// The PROM ID the model reports in data bytes 1 and 2.
inline constexpr std::uint8_t kPromIdHigh = 0x18;
inline constexpr std::uint8_t kPromIdLow = 0x57;

}  // namespace ecm::sim
