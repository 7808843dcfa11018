// The rules by which the terminal shows the 80x25 screen model: how a PC text
// colour becomes a curses colour and attributes, which cells changed since the
// last frame, what part of the model fits a terminal of a given size, and the
// text left behind when the program ends. All pure, so they test without a tty.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "screen/console_text.h"

namespace ecm::platform {

// A PC text colour as the terminal can show it. `colour` is a curses colour
// number (ANSI order: 0 black, 1 red, 2 green, 3 yellow, 4 blue, 5 magenta,
// 6 cyan, 7 white, 8-15 their bright forms), or -1 for the terminal's own.
struct TextStyle {
    int colour = -1;
    bool bold = false;
    bool blink = false;
    bool operator==(const TextStyle&) const = default;
};

// `coloursAvailable` is what the terminal reports (curses COLORS): with 16 or
// more the bright PC colours 8-15 are colours 8-15; with 8 they are bold forms
// of 0-7; with fewer the text keeps the terminal's colour. 16 added blinks.
// kDefaultColour and numbers outside 0-31 give the terminal's own colour.
TextStyle textStyleFor(int pcColour, int coloursAvailable);

// How many cells the terminal gives a character (wcwidth in its locale);
// below 1 for one it cannot show.
using CellWidth = int (*)(char32_t);

// The character a cell shows: printable ASCII as it is; another character as
// it is only on a UTF-8 terminal that shows it in exactly one cell, else '?'
// (a control byte sent to the terminal would move its cursor or clear lines,
// a wide one would push the rest of the row out of its columns).
char32_t shownChar(char32_t ch, bool utf8Terminal = false, CellWidth width = nullptr);

using ScreenCells = std::array<std::array<Cell, kColumns>, kRows>;

ScreenCells snapshot(const ConsoleText& screen);

// A stretch of cells on one row that must be sent; row and column are 1-based.
struct CellRun {
    int row;
    int column;
    int length;
    bool operator==(const CellRun&) const = default;
};

// The runs of cells within the top-left `rows` x `columns` that differ between
// what the terminal shows and what it should show, row by row, left to right.
std::vector<CellRun> changedCells(const ScreenCells& shown, const ScreenCells& wanted, int rows,
                                  int columns);
// Every cell of the top-left `rows` x `columns`, for a full redraw.
std::vector<CellRun> wholeArea(int rows, int columns);

// How much of the model a terminal of `terminalRows` x `terminalColumns` shows.
// A terminal smaller than 80x25 gives its last row to a notice that says so
// (a shorter one where the full text does not fit the width).
struct ViewLayout {
    int rows = kRows;
    int columns = kColumns;
    int noticeRow = 0;  // 1-based terminal row of the notice; 0 = no notice
    std::string notice;
    bool operator==(const ViewLayout&) const = default;
};
ViewLayout layoutFor(int terminalRows, int terminalColumns);

// The screen as plain lines (trailing blanks and blank rows at the bottom
// dropped), printed once the terminal has left its full-screen mode so the
// program's last words stay visible.
std::string lastScreenText(const ScreenCells& cells, bool utf8Terminal = false,
                           CellWidth width = nullptr);

}  // namespace ecm::platform
