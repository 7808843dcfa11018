/*
 * Passes the text on to escapedForReport and returns its result.
 */
#include "text/terminal_text.h"

#include "screen/display_text.h"

namespace ecm::ecmlog {

std::string escapedForTerminal(std::string_view text) {
    return escapedForReport(text);
}

}  // namespace ecm::ecmlog
