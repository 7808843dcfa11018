// What one cell of the Windows console can show. WriteConsoleOutputW takes
// one UTF-16 unit per cell, so a character outside the Basic Multilingual
// Plane (a surrogate pair) cannot be written into one; a wide East Asian
// character takes two cells, and a combining mark or a zero-width character
// none. All of those show as '?', as do the control characters: the rows keep
// their 80 columns. Pure, so it is tested on any machine.
#pragma once

namespace ecm::windows {

// 1 for a character that takes exactly one console cell; 0 for one that takes
// none or cannot be shown, 2 for a wide one. The width rule the screen's
// portable cell rules ask for.
int consoleCellWidth(char32_t ch);

// The UTF-16 unit a cell holding `ch` is written with.
wchar_t consoleCellChar(char32_t ch);

}  // namespace ecm::windows
