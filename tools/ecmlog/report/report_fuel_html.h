// The report's fuel-trim section: the switch for every row, the two views
// (engine speed by air flow, and the ECM's learn cells), and both tables for
// the whole drive. Each cell carries its figures as data attributes and a
// tooltip; the page script recounts them for a zoomed range, or, in a
// season's page (`everyDrive`), over every drive unless told otherwise. Pure.
#pragma once

#include <string>

#include "analysis/fuel_table.h"
#include "read/drive_log.h"

namespace ecm::ecmlog {

std::string fuelSection(const DriveLog& log, const FuelTable& fuel, bool everyDrive = false);

}  // namespace ecm::ecmlog
