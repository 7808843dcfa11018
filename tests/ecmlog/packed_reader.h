// The report's packed columns read back the way the page reads them, for the
// tests: base64, then inflated, then codes looked up in the column's table.
// Reads only the JSON ecmlog writes, found by its fields' names.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ecm::ecmlog::testing {

using Values = std::vector<std::optional<double>>;

std::string unbase64(std::string_view text);
std::string inflated(std::string_view deflated);

// The values of the column object starting at `column` (its `{"name":`) in a
// drive's data; `data` for a column of another (`"of"`).
Values columnValues(const std::string& data, std::size_t column);
// The values of the column named `name`.
Values namedColumnValues(const std::string& data, const std::string& name);
// The time axis.
std::vector<double> timeValues(const std::string& data);

}  // namespace ecm::ecmlog::testing
