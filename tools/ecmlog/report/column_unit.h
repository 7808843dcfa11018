// The unit of a column, from its heading: ecmlink's derived headings end in
// their unit after two blanks ("Engine Speed  RPM", "Mass Air Flow Rate
// Measurement  g/s"); "?" there means the unit is not known. Pure.
#pragma once

#include <string>
#include <string_view>

namespace ecm::ecmlog {

// Empty when the heading names none.
std::string columnUnit(std::string_view heading);

}  // namespace ecm::ecmlog
