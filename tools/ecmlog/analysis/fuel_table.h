// The fuel-trim table tuners act on: the mean fine and coarse corrections, their
// spread and sample count, in cells of engine speed by air flow, and in the
// ECM's own learn cells (data byte 44). By default only warm closed-loop rows
// count, the only ones whose corrections mean something; a time range narrows
// it to a zoomed part of the drive. 128 is neutral; above it the ECM adds fuel,
// below it takes fuel away. Pure.
#pragma once

#include <cstddef>
#include <limits>
#include <vector>

#include "read/drive_log.h"
#include "read/engine_bytes.h"

namespace ecm::ecmlog {

inline constexpr double kNeutralCorrection = 128;
// A cell's colour is at its fullest this far from neutral.
inline constexpr double kFullColourAway = 16;

struct FuelCell {
    int samples = 0;
    double fineSum = 0, coarseSum = 0;
    double fineSquares = 0, coarseSquares = 0;

    void add(double fine, double coarse);
    double fineMean() const { return samples > 0 ? fineSum / samples : 0; }
    double coarseMean() const { return samples > 0 ? coarseSum / samples : 0; }
    // Standard deviation of the samples: how much the correction moved in the cell.
    double fineSpread() const;
    double coarseSpread() const;
};

// Which rows count.
struct FuelFilter {
    bool closedLoopOnly = true;                              // the loop bit set and the engine warm
    double warmFromF = kClosedLoopCoolantF;                  // coolant at or above this
    double from = -std::numeric_limits<double>::infinity();  // elapsed seconds, inclusive
    double to = std::numeric_limits<double>::infinity();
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
    // The ECM's learn cells, by the value of byte 44.
    static constexpr int kLearnCells = 256;

    std::vector<FuelCell> cells = std::vector<FuelCell>(index(kRpmCells, 0));
    std::vector<FuelCell> learnCells = std::vector<FuelCell>(kLearnCells);
    // Every learn cell any row was in, counted or not (the report's rows).
    std::vector<bool> learnCellsSeen = std::vector<bool>(kLearnCells, false);
    bool hasLearnCells = false;   // byte 44 is in the log (the full layout)
    bool filteredByLoop = false;  // the loop bit was there to filter by
    std::size_t rowsCounted = 0, rowsInRange = 0;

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

// Whether row `row` is one the table counts. A log without the raw columns has
// no loop bit: there the coolant alone tells warm-up apart.
bool countsForFuel(const DriveLog& log, const DriveLog::Row& row, const FuelFilter& filter);

FuelTable fuelTrimTable(const DriveLog& log, const FuelFilter& filter = {});

// The table row by row, for a log read in one pass (`head`: its layout).
void addToFuelTable(const DriveLog& head, const DriveLog::Row& row, const FuelFilter& filter,
                    FuelTable& table);
// An empty table for a log of `head`'s layout.
FuelTable emptyFuelTable(const DriveLog& head, const FuelFilter& filter);
// `more`'s samples added to `table`'s, as if their rows had been counted in one.
void addFuelTable(FuelTable& table, const FuelTable& more);

}  // namespace ecm::ecmlog
