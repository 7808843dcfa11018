// Text from a log (names, fields, the preamble) or from the command line (file
// names) as ecmlog prints it to the terminal: ecmlink's own rule for its
// reports (escapedForReport), so that a shared log cannot set the window
// title or the colours.
// Valid UTF-8 stays text; control bytes (C0, DEL and C1, the last two bytes
// each in UTF-8) and bytes outside valid UTF-8 are written as \xNN, and a
// backslash as \\ so that an escape always reads one way. Pure.
#pragma once

#include <string>
#include <string_view>

namespace ecm::ecmlog {

std::string escapedForTerminal(std::string_view text);

}  // namespace ecm::ecmlog
