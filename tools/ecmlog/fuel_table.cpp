/*
 * Sorts a drive's rows into cells by engine speed and air flow, adding up corrections and samples
 * for the means.
 */
#include "fuel_table.h"

#include <cmath>

namespace ecm::ecmlog {

int cellIndex(double value, double step, int cells) {
    if (value <= 0) return 0;
    const double index = std::floor(value / step);
    // Compared as a double, so a huge value never reaches the cast: 6500 / 400 floors to 16, which
    // becomes row 15.
    return index >= cells - 1 ? cells - 1 : static_cast<int>(index);
}

FuelTable fuelTrimTable(const DriveLog& log) {
    FuelTable table;
    for (const auto& row : log.rows) {
        FuelCell& cell = table.at(
            cellIndex(row.value(kEngineSpeed), FuelTable::kRpmStep, FuelTable::kRpmCells),
            cellIndex(row.value(kAirFlow), FuelTable::kAirFlowStep, FuelTable::kAirFlowCells));
        ++cell.samples;
        cell.fineSum += row.value(kFineCorrection);
        cell.coarseSum += row.value(kCoarseCorrection);
    }
    return table;
}

}  // namespace ecm::ecmlog
