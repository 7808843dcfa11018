/*
 * Builds the printed fuel-trim report as one string: a sentence on which rows counted, the grid,
 * then the learn cells. The grid first finds which rows and columns hold samples and prints only
 * those, padded to fixed widths so the columns line up. The table is only read here, and the
 * filter serves only the wording, so it must be the one the table was filled with.
 */
#include "analysis/fuel_table_text.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "analysis/summary.h"
#include "log/log_layout.h"
#include "text/fixed_text.h"
#include "text/terminal_text.h"

namespace ecm::ecmlog {

namespace {

std::string cellText(const FuelCell& cell) {
    if (cell.samples == 0) return ".";
    // Means of 131 and 126 print as 131/126, or as [131/126] when the cell has fewer than
    // kFewSamples samples.
    const std::string means = fixed(cell.fineMean(), 0) + "/" + fixed(cell.coarseMean(), 0);
    return cell.samples < FuelTable::kFewSamples ? "[" + means + "]" : means;
}

std::string whichRows(const FuelTable& table, const FuelFilter& filter) {
    std::string out = "Fuel trim: " + std::to_string(table.rowsCounted) + " of " +
                      std::to_string(table.rowsInRange) + " rows";
    // With closedLoopOnly off, countsForFuel skips the coolant test too, so the text must not name
    // a temperature.
    if (!filter.closedLoopOnly) return out + ", every row (open loop and warm-up too).\n";
    out +=
        table.filteredByLoop ? ", closed loop" : ", every loop state (the log has no status byte)";
    out += " with coolant " + shortNumber(filter.warmFromF) + " F and up";
    return out + "\n(ecmlog summary --all-samples counts every row).\n";
}

// A bracketed pair of three-digit means, such as [131/126], takes nine characters, which leaves
// one blank between columns.
constexpr std::size_t kCellWidth = 10;
constexpr std::size_t kRowHeadWidth = 11;

std::string grid(const FuelTable& table) {
    std::vector<int> rows, columns;
    for (int r = 0; r < FuelTable::kRpmCells; ++r) {
        for (int a = 0; a < FuelTable::kAirFlowCells; ++a) {
            if (table.at(r, a).samples == 0) continue;
            rows.push_back(r);
            // One filled cell is enough; stopping here lists the row once. A listed row and a
            // listed column can still cross at an empty cell, shown as a dot.
            break;
        }
    }
    for (int a = 0; a < FuelTable::kAirFlowCells; ++a) {
        for (int r = 0; r < FuelTable::kRpmCells; ++r) {
            if (table.at(r, a).samples == 0) continue;
            columns.push_back(a);
            break;
        }
    }
    // A sample puts both its row and its column in the lists, so if one list is empty the other is
    // too.
    if (rows.empty()) return "No row counted: no cell to show.\n";
    std::string out =
        "Mean fine/coarse correction by engine speed (rpm) and air flow (g/s); 128 is neutral,\n"
        "[brackets] fewer than " +
        std::to_string(FuelTable::kFewSamples) + " samples, . none.\n";
    std::string heading = "rpm \\ g/s";
    heading.resize(kRowHeadWidth, ' ');
    for (int a : columns)
        heading += padLeft(cellRangeText(a, FuelTable::kAirFlowStep, FuelTable::kAirFlowCells),
                           kCellWidth);
    out += heading + "\n";
    for (int r : rows) {
        std::string line = cellRangeText(r, FuelTable::kRpmStep, FuelTable::kRpmCells);
        line.resize(kRowHeadWidth, ' ');
        for (int a : columns) line += padLeft(cellText(table.at(r, a)), kCellWidth);
        out += line + "\n";
    }
    return out;
}

std::string learnCells(const DriveLog& log, const FuelTable& table) {
    if (!table.hasLearnCells)
        return "ECM learn cells: this log was written without the raw columns.\n";
    const std::string& name =
        log.names[kFirstRawField + static_cast<std::size_t>(kFuelCellByte - 1)];
    // The widths 6, 9, 8, 8, 8, 8 are repeated in the lines below and have to change together.
    std::string out = "ECM learn cells (byte " + std::to_string(kFuelCellByte) + ", " +
                      escapedForTerminal(name) + "):\n" + padLeft("cell", 6) +
                      padLeft("samples", 9) + padLeft("fine", 8) + padLeft("spread", 8) +
                      padLeft("coarse", 8) + padLeft("spread", 8) + "\n";
    bool any = false;
    for (int c = 0; c < FuelTable::kLearnCells; ++c) {
        const FuelCell& cell = table.learnCells[static_cast<std::size_t>(c)];
        // A learn cell that was seen but had no row counted is left out here.
        if (cell.samples == 0) continue;
        any = true;
        out += padLeft(std::to_string(c), 6) + padLeft(std::to_string(cell.samples), 9) +
               padLeft(fixed(cell.fineMean(), 1), 8) + padLeft(fixed(cell.fineSpread(), 1), 8) +
               padLeft(fixed(cell.coarseMean(), 1), 8) + padLeft(fixed(cell.coarseSpread(), 1), 8) +
               (cell.samples < FuelTable::kFewSamples ? "  few" : "") + "\n";
    }
    return any ? out : out + "  none counted\n";
}

}  // namespace

std::string cellRangeText(int index, double step, int cells) {
    const auto from = static_cast<long>(std::lround(index * step));
    // The last cell has no upper end, as cellIndex puts everything above into it. Ends are rounded
    // to whole numbers: index 1 with step 2.5 gives "3-5".
    if (index == cells - 1) return std::to_string(from) + "+";
    return std::to_string(from) + "-" + std::to_string(std::lround((index + 1) * step));
}

std::string fuelTableText(const DriveLog& log, const FuelTable& table, const FuelFilter& filter) {
    return whichRows(table, filter) + grid(table) + "\n" + learnCells(log, table);
}

}  // namespace ecm::ecmlog
