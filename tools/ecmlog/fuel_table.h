// The fuel-trim table tuners build from these logs: rows cut into cells of
// engine speed by air flow, and for each cell the mean fine and coarse
// closed-loop corrections and the number of samples. 128 is neutral; above it
// the ECM adds fuel, below it takes fuel away. Pure.
#pragma once

#include <cstddef>
#include <vector>

#include "drive_log.h"

namespace ecm::ecmlog {

inline constexpr double kNeutralCorrection = 128;

struct FuelCell {
    int samples = 0;
    double fineSum = 0, coarseSum = 0;
    double fineMean() const { return samples > 0 ? fineSum / samples : 0; }
    double coarseMean() const { return samples > 0 ? coarseSum / samples : 0; }
};

struct FuelTable {
    // Engine speed in steps of rpmStep from 0; the last row takes everything above.
    static constexpr double kRpmStep = 400;
    static constexpr int kRpmCells = 16;  // 0 to 6000 and "6000 and up"
    // Air flow in steps of airFlowStep g/s from 0; the last column takes everything above.
    static constexpr double kAirFlowStep = 8;
    static constexpr int kAirFlowCells = 16;  // 0 to 120 and "120 and up"
    // Fewer samples than this, and a cell's means say little: shown greyed.
    static constexpr int kFewSamples = 10;

    std::vector<FuelCell> cells = std::vector<FuelCell>(index(kRpmCells, 0));

    FuelCell& at(int rpmCell, int airCell) { return cells[index(rpmCell, airCell)]; }
    const FuelCell& at(int rpmCell, int airCell) const { return cells[index(rpmCell, airCell)]; }

    // Row by row: a row of kAirFlowCells cells for each engine-speed cell.
    static constexpr std::size_t index(int rpmCell, int airCell) {
        return static_cast<std::size_t>(rpmCell) * static_cast<std::size_t>(kAirFlowCells) +
               static_cast<std::size_t>(airCell);
    }
};

// The cell index of a value on an axis of `cells` steps of `step` from 0.
int cellIndex(double value, double step, int cells);

FuelTable fuelTrimTable(const DriveLog& log);

}  // namespace ecm::ecmlog
