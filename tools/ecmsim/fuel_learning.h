// The ECM's fuel learning, as a pure model the engine model steps: in closed
// loop the oxygen sensor reads rich or lean about the mixture the engine
// gets, the fine correction (the integrator, data byte 19) ramps towards
// correcting it, and the coarse correction of the current learn cell (block
// learn, byte 20) moves slowly towards what the fine one has held, so that
// in time the coarse one carries a lasting error and the fine one swings
// about 128 again. The block learn waits a moment in each cell before it
// moves, and is held while the ECM will not let it run (the canister
// purging, whose vapour the fine correction takes out meanwhile). Outside
// closed loop both read 128; what each cell has learned is kept. A fuel error (--fuel-error) makes
// the engine get less or more fuel than the ECM means to give it, in a region of engine speed and
// air flow. No clock and no randomness: equal steps give equal state.
#pragma once

#include <array>
#include <span>

namespace ecm::sim {

// One --fuel-error region: rpm in [rpmLow, rpmHigh), air flow in
// [airLowGs, airHighGs), and the fuel the engine lacks there in percent of
// what the ECM gives (positive: it runs lean, so the ECM learns to add fuel;
// negative: rich).
struct FuelError {
    double rpmLow = 0;
    double rpmHigh = 0;
    double airLowGs = 0;
    double airHighGs = 0;
    double percent = 0;
};

// The learn cells: 4 engine-speed bands by 4 air-flow bands, cell =
// 4 x air band + speed band (0..15), as data byte 44 reports it.
inline constexpr int kLearnCells = 16;
inline constexpr std::array<double, 3> kCellRpmEdges{1200, 2000, 2800};
inline constexpr std::array<double, 3> kCellAirEdgesGs{15, 30, 45};

int learnCell(double rpm, double airFlowGs);

// The error at a point as a fraction (0.08 for +8 %): the regions that hold
// the point add up, kept within +-50 %; 0 outside every region.
double mixtureErrorAt(std::span<const FuelError> errors, double rpm, double airFlowGs);

// Bounds of the two corrections, in counts (128: no correction), as a
// calibration of the time sets them: the fine one reaches about +-22 %, the
// coarse one -16 % to +17 %.
inline constexpr double kFineMin = 100;
inline constexpr double kFineMax = 156;
inline constexpr double kCoarseMin = 108;
inline constexpr double kCoarseMax = 150;

inline constexpr double kFineRatePerS = 15;   // counts a second the fine one ramps
inline constexpr double kSensorBand = 0.025;  // mixture off by this much switches the sensor
inline constexpr double kHeldTauS = 1.0;      // how long "what the fine one has held" looks back
inline constexpr double kCoarseTauS = 4.0;    // the coarse one's pace towards it
inline constexpr double kLearnStartCounts = 1.0;  // held fine this far off 128 starts block learn
inline constexpr double kLearnStopCounts = 0.25;  // and this close to 128 stops it
// Block learn moves only once it has been allowed this long in one cell: the
// fine correction first settles on the cell's mixture.
inline constexpr double kLearnDelayS = 3;

// Every cell at 128, as an ECM whose memory was just cleared starts.
constexpr std::array<double, kLearnCells> neutralCells() {
    std::array<double, kLearnCells> cells{};
    cells.fill(128);
    return cells;
}

struct FuelLearning {
    std::array<double, kLearnCells> coarse = neutralCells();  // kept through open loop
    double fine = 128;        // the integrator, 128 outside closed loop
    double fineHeld = 128;    // the fine correction averaged over the last second or so
    bool closedLoop = false;  // as of the last step
    bool rich = false;        // the oxygen sensor's side in closed loop
    bool blockLearning = false;
    double learnAllowedS = 0;  // how long block learn has been allowed in this cell
    int cell = 0;
};

// One step of `dt` seconds at learn cell `cell` with mixture error `error`
// (a fraction). Outside closed loop the fine correction goes back to 128
// and nothing is learned; in closed loop the coarse correction learns only
// where `blockLearnAllowed`, and from kLearnDelayS after that began in the cell.
void stepLearning(FuelLearning& learning, bool closedLoop, bool blockLearnAllowed, int cell,
                  double error, double dt);
// The same with block learn allowed whenever the loop is closed.
inline void stepLearning(FuelLearning& learning, bool closedLoop, int cell, double error,
                         double dt) {
    stepLearning(learning, closedLoop, closedLoop, cell, error, dt);
}

// As a long run in closed loop at `cell` would leave it: the coarse
// correction holds the error (within its bounds), the fine one the rest.
void settleLearning(FuelLearning& learning, int cell, double error);

// The fuel the ECM gives, as a factor of its base fuel (1 outside closed loop).
double correctionFactor(const FuelLearning& learning);

// The corrections as data bytes 19 and 20 send them: 128 outside closed loop.
int fineCounts(const FuelLearning& learning);
int coarseCounts(const FuelLearning& learning);

}  // namespace ecm::sim
