// The report's first section, the fix: the verdict line, then the ECM's
// learn cells with the correction in percent (coloured from ±1.5 % on, red
// where the ECM adds fuel, blue where it takes it away; thin cells grey with
// their seconds; a cell out of authority flagged), which rows counted, and
// the drive card behind a "copy" button. Narrow enough for a phone. The
// figures are the whole drive's, as `ecmlog summary` prints them. Pure.
#pragma once

#include <string>
#include <vector>

#include "analysis/learn_correction.h"

namespace ecm::ecmlog {

// `card` empty: no copy button.
std::string correctionSection(const DriveCorrection& correction, const std::string& card);

// A season's: the section over every drive's rows, and a table of each
// trusted cell with every drive's figure beside the sum, warning where two
// drives disagree by more than twice their combined error.
std::string seasonCorrectionSection(const std::vector<const DriveCorrection*>& drives,
                                    const DriveCorrection& together);

}  // namespace ecm::ecmlog
