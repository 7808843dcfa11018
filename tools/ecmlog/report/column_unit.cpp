/*
 * Cuts the unit off a column heading at its last double blank.
 */
#include "report/column_unit.h"

#include "read/drive_log.h"

namespace ecm::ecmlog {

std::string columnUnit(std::string_view heading) {
    heading = trimBlanks(heading);
    // The last gap counts: "A  B  kPa" gives "kPa".
    const std::size_t gap = heading.rfind("  ");
    if (gap == std::string_view::npos) return {};
    const std::string_view unit = trimBlanks(heading.substr(gap));
    if (unit.empty() || unit == "?") return {};
    return std::string(unit);
}

}  // namespace ecm::ecmlog
