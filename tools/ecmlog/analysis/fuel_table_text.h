// The fuel-trim table as `ecmlog summary` prints it, for the roadside and for
// scripts: which rows counted, then the engine-speed by air-flow grid (only
// the rows and columns that hold samples) of mean fine/coarse corrections,
// thin cells in brackets, then the ECM's learn cells one a line with their
// spread. Pure.
#pragma once

#include <string>

#include "analysis/fuel_table.h"
#include "read/drive_log.h"

namespace ecm::ecmlog {

std::string fuelTableText(const DriveLog& log, const FuelTable& table, const FuelFilter& filter);

// "1200-1600", "6000+": a cell's range on an axis, without the unit.
std::string cellRangeText(int index, double step, int cells);

}  // namespace ecm::ecmlog
