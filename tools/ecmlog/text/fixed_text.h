// Numbers and columns for ecmlog's text tables: a value with a fixed number of
// decimals, and a cell padded on the left to its column's width.
#pragma once

#include <cstddef>
#include <string>

namespace ecm::ecmlog {

// `value` with `decimals` digits after the point, as printf's %.*f writes it.
std::string fixed(double value, int decimals);

// `text` right-aligned in `width` columns; a longer text as it is.
std::string padLeft(const std::string& text, std::size_t width);

}  // namespace ecm::ecmlog
