/*
 * Formats numbers through a fixed buffer and pads cells with leading spaces.
 */
#include "text/fixed_text.h"

#include <cstdio>

namespace ecm::ecmlog {

std::string fixed(double value, int decimals) {
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string padLeft(const std::string& text, std::size_t width) {
    // Sizes are unsigned, so without this test a longer text would wrap the subtraction.
    return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

}  // namespace ecm::ecmlog
