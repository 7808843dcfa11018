// What ecmlink.exe prints once the console is given back (the exit summary,
// an error report) as the console may safely show it: control bytes and bytes
// outside UTF-8 written as \xNN, so no name in a report can change the
// console's colours or cursor, but the backslashes of Windows paths and the
// line ends of a report of several lines kept as they are. Pure.
#pragma once

#include <string>
#include <string_view>

namespace ecm::windows {

std::string reportText(std::string_view text);

}  // namespace ecm::windows
