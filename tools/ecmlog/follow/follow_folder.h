// A folder of drives as the headless logger leaves it, one log a drive named
// by its start ("2027-01-04-1932.csv", a taken name with the seconds and a
// count after), so the names sort in the order the drives began. Pure.
#pragma once

#include <string>
#include <vector>

namespace ecm::ecmlog {

// The newest drive's name of `names` (each FOLDER/NAME or NAME): the last in
// name order of those named as a drive is; empty when none is.
std::string newestDrive(const std::vector<std::string>& names);

}  // namespace ecm::ecmlog
