#include "screen/console_text.h"

#include "screen/display_text.h"

namespace ecm {

void ConsoleText::clearScreen() {
    for (auto& row : cells_) row.fill(Cell{});
    row_ = 1;
    column_ = 1;
    ++version_;
}

void ConsoleText::moveCursor(int row, int column) {
    row_ = row < 1 ? 1 : (row > kRows ? kRows : row);
    column_ = column < 1 ? 1 : (column > kColumns ? kColumns : column);
}

void ConsoleText::setColour(int colour) {
    colour_ = colour;
}

void ConsoleText::writeText(std::string_view text, bool lineEnd) {
    for (std::size_t pos = 0; pos < text.size();) put(nextCellCharacter(text, pos));
    if (lineEnd) newLine();
    ++version_;
}

std::string ConsoleText::rowText(int row) const {
    std::string text;
    text.reserve(kColumns);
    for (const Cell& c : cells_[row - 1]) appendUtf8(text, c.ch);
    return text;
}

void ConsoleText::put(char32_t ch) {
    // A wrap that was pending from the previous character happens now, so a text
    // that ends exactly at column 80 of row 25 does not scroll the screen.
    if (column_ > kColumns) newLine();
    cells_[row_ - 1][column_ - 1] = Cell{ch, static_cast<std::int8_t>(colour_)};
    ++column_;
}

void ConsoleText::newLine() {
    column_ = 1;
    if (row_ < kRows) {
        ++row_;
        return;
    }
    for (int r = 1; r < kRows; ++r) cells_[r - 1] = cells_[r];
    cells_[kRows - 1].fill(Cell{});
}

}  // namespace ecm
