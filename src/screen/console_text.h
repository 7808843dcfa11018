// The 80x25 colour text screen as a grid of cells that the program draws into
// and tests read back. The terminal shows this model (Display::present); the
// model is the truth. Writing wraps after column 80 and scrolls below row 25,
// as a PC text screen does. Each character of a text (UTF-8) takes one cell.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace ecm {

inline constexpr int kRows = 25;
inline constexpr int kColumns = 80;
// Colour of text written before the program sets one: the terminal's own.
inline constexpr int kDefaultColour = -1;

struct Cell {
    char32_t ch = U' ';                   // a Unicode character; '?' for what no screen can show
    std::int8_t colour = kDefaultColour;  // 0-15, +16 blinks, or kDefaultColour
    bool operator==(const Cell&) const = default;
};

class ConsoleText {
  public:
    void clearScreen();
    void moveCursor(int row, int column);
    void setColour(int colour);
    // Writes the characters at the cursor, one cell each: a UTF-8 sequence is
    // one character, a byte outside one and a control character show as '?'.
    // With lineEnd the cursor then goes to column 1 of the next row.
    void writeText(std::string_view text, bool lineEnd = false);

    const Cell& cell(int row, int column) const { return cells_[row - 1][column - 1]; }
    // The characters of one row (80 of them, in UTF-8), for tests and the terminal.
    std::string rowText(int row) const;
    int cursorRow() const { return row_; }
    int cursorColumn() const { return column_; }
    int colour() const { return colour_; }
    // Goes up by one on every change; the terminal uses it to skip unchanged frames.
    std::uint64_t version() const { return version_; }

  private:
    void put(char32_t ch);
    void newLine();

    std::array<std::array<Cell, kColumns>, kRows> cells_{};
    int row_ = 1;
    int column_ = 1;
    int colour_ = kDefaultColour;
    std::uint64_t version_ = 0;
};

// Line ends in the text files the program writes.
inline constexpr std::string_view kFileLineEnd = "\r\n";

}  // namespace ecm
