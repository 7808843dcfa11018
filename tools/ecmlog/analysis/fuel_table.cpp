/*
 * Collects the fine and coarse corrections of the rows that pass a filter as running sums, in a
 * grid of engine speed by air flow and by learn cell. Means and spreads come from those sums, so
 * no row is kept, and tables of several logs merge by plain addition. A table starts in
 * emptyFuelTable, which settles from the log's layout whether learn cells are filled, and then
 * takes rows one at a time.
 */
#include "analysis/fuel_table.h"

#include <cmath>

namespace ecm::ecmlog {

namespace {

double spread(int samples, double sum, double squares) {
    if (samples < 2) return 0;
    const double mean = sum / samples;
    // Mean of the squares less the square of the mean: 126 and 130 give 32776 / 2 - 128 * 128 = 4,
    // a spread of 2.
    const double variance = squares / samples - mean * mean;
    return variance > 0 ? std::sqrt(variance) : 0;  // rounding can dip below 0
}

std::uint8_t rawByte(const DriveLog::Row& row, int byte) {
    return row.raw[static_cast<std::size_t>(byte - 1)];
}

}  // namespace

void FuelCell::add(double fine, double coarse) {
    ++samples;
    fineSum += fine;
    coarseSum += coarse;
    fineSquares += fine * fine;
    coarseSquares += coarse * coarse;
}

double FuelCell::fineSpread() const {
    return spread(samples, fineSum, fineSquares);
}
double FuelCell::coarseSpread() const {
    return spread(samples, coarseSum, coarseSquares);
}

int cellIndex(double value, double step, int cells) {
    // Written as a negation so that a NaN also lands in cell 0 and does not reach the cast below.
    if (!(value > 0)) return 0;
    const double index = std::floor(value / step);
    // Compared as a double before the cast, since a huge value would not fit an int. With step 400
    // and 16 cells, 1250 gives cell 3 and 7000 gives 17, held to 15.
    return index >= cells - 1 ? cells - 1 : static_cast<int>(index);
}

bool countsForFuel(const DriveLog& log, const DriveLog::Row& row, const FuelFilter& filter) {
    // The negated form refuses a row whose time is NaN.
    if (!(row.elapsed >= filter.from && row.elapsed <= filter.to)) return false;
    if (!filter.closedLoopOnly) return true;
    if (row.value(kCoolant) < filter.warmFromF) return false;
    return !log.hasRawAndFlagColumns || (rawByte(row, kStatusByte) & kClosedLoopBit) != 0;
}

FuelTable emptyFuelTable(const DriveLog& head, const FuelFilter& filter) {
    FuelTable table;
    table.hasLearnCells = head.hasRawAndFlagColumns;
    table.filteredByLoop = head.hasRawAndFlagColumns && filter.closedLoopOnly;
    return table;
}

void addToFuelTable(const DriveLog& head, const DriveLog::Row& row, const FuelFilter& filter,
                    FuelTable& table) {
    if (table.hasLearnCells) table.learnCellsSeen[rawByte(row, kFuelCellByte)] = true;
    // Counted before the loop and coolant tests, so rowsCounted can be read as a share of
    // rowsInRange.
    if (row.elapsed >= filter.from && row.elapsed <= filter.to) ++table.rowsInRange;
    if (!countsForFuel(head, row, filter)) return;
    ++table.rowsCounted;
    const double fine = row.value(kFineCorrection), coarse = row.value(kCoarseCorrection);
    table
        .at(cellIndex(row.value(kEngineSpeed), FuelTable::kRpmStep, FuelTable::kRpmCells),
            cellIndex(row.value(kAirFlow), FuelTable::kAirFlowStep, FuelTable::kAirFlowCells))
        .add(fine, coarse);
    if (table.hasLearnCells) table.learnCells[rawByte(row, kFuelCellByte)].add(fine, coarse);
}

FuelTable fuelTrimTable(const DriveLog& log, const FuelFilter& filter) {
    FuelTable table = emptyFuelTable(log, filter);
    for (const auto& row : log.rows) addToFuelTable(log, row, filter, table);
    return table;
}

namespace {

void addCell(FuelCell& cell, const FuelCell& more) {
    cell.samples += more.samples;
    cell.fineSum += more.fineSum;
    cell.coarseSum += more.coarseSum;
    cell.fineSquares += more.fineSquares;
    cell.coarseSquares += more.coarseSquares;
}

}  // namespace

void addFuelTable(FuelTable& table, const FuelTable& more) {
    // Cells are matched by index, which works because both tables are built with the same fixed
    // sizes.
    for (std::size_t c = 0; c < table.cells.size(); ++c) addCell(table.cells[c], more.cells[c]);
    for (std::size_t c = 0; c < table.learnCells.size(); ++c) {
        addCell(table.learnCells[c], more.learnCells[c]);
        if (more.learnCellsSeen[c]) table.learnCellsSeen[c] = true;
    }
    table.hasLearnCells = table.hasLearnCells || more.hasLearnCells;
    table.filteredByLoop = table.filteredByLoop || more.filteredByLoop;
    table.rowsCounted += more.rowsCounted;
    table.rowsInRange += more.rowsInRange;
}

}  // namespace ecm::ecmlog
