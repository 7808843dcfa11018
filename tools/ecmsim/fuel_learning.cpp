#include "fuel_learning.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace ecm::sim {

namespace {

constexpr double kNeutral = 128;
constexpr double kLargestError = 0.5;

template <std::size_t N>
int bandOf(const std::array<double, N>& edges, double value) {
    int band = 0;
    for (double edge : edges) {
        if (value >= edge) ++band;
    }
    return band;
}

// The fuel the engine gets over the fuel it needs, less 1: positive rich,
// negative lean.
double residual(const FuelLearning& f, double error) {
    return correctionFactor(f) / (1 + error) - 1;
}

void openLoop(FuelLearning& f) {
    f.closedLoop = false;
    f.fine = kNeutral;
    f.fineHeld = kNeutral;
    f.rich = false;
    f.blockLearning = false;
    f.learnAllowedS = 0;
}

// The coarse correction of the current cell moves towards what the fine one
// has held, once that is clearly off 128, until it is back near 128; not
// while it is held, and only once it has waited its delay in the cell.
void blockLearn(FuelLearning& f, bool allowed, double dt) {
    if (!allowed) {
        f.learnAllowedS = 0;
        f.blockLearning = false;
        return;
    }
    f.learnAllowedS += dt;
    if (f.learnAllowedS < kLearnDelayS) return;
    const double away = f.fineHeld - kNeutral;
    if (std::abs(away) > kLearnStartCounts) f.blockLearning = true;
    if (std::abs(away) < kLearnStopCounts) f.blockLearning = false;
    if (!f.blockLearning) return;
    double& coarse = f.coarse[static_cast<std::size_t>(f.cell)];
    coarse = std::clamp(coarse + away * std::min(1.0, dt / kCoarseTauS), kCoarseMin, kCoarseMax);
}

}  // namespace

int learnCell(double rpm, double airFlowGs) {
    return 4 * bandOf(kCellAirEdgesGs, airFlowGs) + bandOf(kCellRpmEdges, rpm);
}

double mixtureErrorAt(std::span<const FuelError> errors, double rpm, double airFlowGs) {
    double sum = 0;
    for (const FuelError& e : errors) {
        if (rpm >= e.rpmLow && rpm < e.rpmHigh && airFlowGs >= e.airLowGs &&
            airFlowGs < e.airHighGs) {
            sum += e.percent / 100;
        }
    }
    return std::clamp(sum, -kLargestError, kLargestError);
}

void stepLearning(FuelLearning& f, bool closedLoop, bool blockLearnAllowed, int cell, double error,
                  double dt) {
    cell = std::clamp(cell, 0, kLearnCells - 1);
    if (cell != f.cell) f.learnAllowedS = 0;  // a new cell: its delay starts again
    f.cell = cell;
    if (!closedLoop) {
        openLoop(f);
        return;
    }
    if (!f.closedLoop) {
        f.closedLoop = true;  // the loop closes: the sensor reads the side the mixture is on
        f.rich = residual(f, error) > 0;
    }
    // The sensor switches once the mixture has gone a little past the right
    // one (the exhaust takes a moment to reach it), so the fine correction
    // ramps to and fro about the value that corrects the error.
    const double off = residual(f, error);
    if (off > kSensorBand) f.rich = true;
    if (off < -kSensorBand) f.rich = false;
    f.fine =
        std::clamp(f.fine + (f.rich ? -kFineRatePerS : kFineRatePerS) * dt, kFineMin, kFineMax);
    f.fineHeld += (f.fine - f.fineHeld) * std::min(1.0, dt / kHeldTauS);
    blockLearn(f, blockLearnAllowed, dt);
}

void settleLearning(FuelLearning& f, int cell, double error) {
    f.cell = std::clamp(cell, 0, kLearnCells - 1);
    double& coarse = f.coarse[static_cast<std::size_t>(f.cell)];
    coarse = std::clamp(kNeutral * (1 + error), kCoarseMin, kCoarseMax);
    f.fine = std::clamp(kNeutral * kNeutral * (1 + error) / coarse, kFineMin, kFineMax);
    f.fineHeld = f.fine;
    f.closedLoop = true;
    f.rich = false;
    f.blockLearning = false;
}

double correctionFactor(const FuelLearning& f) {
    if (!f.closedLoop) return 1;
    return f.fine / kNeutral * f.coarse[static_cast<std::size_t>(f.cell)] / kNeutral;
}

int fineCounts(const FuelLearning& f) {
    return f.closedLoop ? static_cast<int>(std::lround(f.fine)) : static_cast<int>(kNeutral);
}

int coarseCounts(const FuelLearning& f) {
    if (!f.closedLoop) return static_cast<int>(kNeutral);
    return static_cast<int>(std::lround(f.coarse[static_cast<std::size_t>(f.cell)]));
}

}  // namespace ecm::sim
