// Before and after: two drives' fuel correction cell by cell, as a tuner
// checks a change. Each learn cell gets the change of its correction with
// the combined standard error, significant when the change is more than
// twice that; a cell whose block learn started the second drive at 128 where
// the first had left it learned is told as reset (the ECM's memory cleared),
// and a change of PROM ID (a new calibration) is named. Pure.
#pragma once

#include <string>
#include <vector>

#include "analysis/learn_correction.h"

namespace ecm::ecmlog {

struct CellChange {
    int cell = 0;
    bool before = false, after = false;  // trusted in each
    double change = 0;                   // after less before, percentage points
    double error = 0;                    // their combined standard error
    bool significant = false;
    // The block learn ended the first drive learned (off 128) and started the
    // second at 128: the ECM's memory was cleared between them.
    bool reset = false;
};

// Every learn cell counted in either drive, in cell order.
std::vector<CellChange> compareCorrections(const DriveCorrection& before,
                                           const DriveCorrection& after);

// The comparison as `ecmlog compare` prints it; the names are the two logs'.
std::string compareText(const std::string& beforeName, const DriveCorrection& before,
                        const std::string& afterName, const DriveCorrection& after);

}  // namespace ecm::ecmlog
