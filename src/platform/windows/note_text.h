// How the notes for the user (a rate read back otherwise, a latency timer to
// lower) fit the console's 80 columns: the ones that the link-test screen's
// rows for them hold, wrapped at words as the screen wraps them (a note
// printed at the end is wrapped the same way, by wrapAtWords). Widths are
// counted in characters, as the console shows UTF-8 text. Pure.
#pragma once

#include <string>
#include <vector>

namespace ecm::windows {

// The notes that fit `rows` rows of `width` together, in the order given,
// joined by "; " and wrapped at words without an indent. A note that would
// not fit is left out; every note is printed in full when the program ends.
std::string notesForRows(const std::vector<std::string>& notes, std::size_t width,
                         std::size_t rows);

}  // namespace ecm::windows
