// How the notes for the user (a rate read back otherwise, a latency timer to
// lower) fit the console's 80 columns: the ones that one screen row holds,
// and a note printed at the end wrapped at words onto the next lines. Widths
// are counted in characters, as the console shows UTF-8 text. Pure.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ecm::windows {

// The notes that fit `width` together, in the order given, joined by "; ". A
// note that would not fit is left out of the row; every note is printed in
// full when the program ends.
std::string notesForRow(const std::vector<std::string>& notes, std::size_t width);

// `text` in lines of at most `width` characters, broken at blanks; each line
// after the first starts with `indent`. A word longer than a line is cut.
std::vector<std::string> wrapAtWords(std::string_view text, std::size_t width,
                                     std::string_view indent);

}  // namespace ecm::windows
