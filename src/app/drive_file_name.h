// The name of a drive's log file: the date and the hour and minute it began,
// "2027-01-04-1932.csv". A name that is taken gets the seconds as well, then
// a count, so a drive never replaces a file and the names still sort in the
// order the drives began. Pure: the clock's texts in, the names out.
#pragma once

#include <string>

namespace ecm {

// The names to try for a drive that began at `date` ("2027-01-04") and
// `time` ("19:32:05"), the first choice as `attempt` 0: "2027-01-04-1932.csv",
// then "2027-01-04-193205.csv", then "2027-01-04-193205_2.csv" and on. Empty
// once kDriveNameAttempts are used up, or when the texts are not of that form.
std::string driveFileName(const std::string& date, const std::string& time, int attempt);
inline constexpr int kDriveNameAttempts = 100;

}  // namespace ecm
