/*
 * Turns the 80x25 screen model into what a real terminal can show, as pure functions without
 * shared state. Sizes from the terminal are clamped to the model before they are used as bounds,
 * so a larger or odd-sized window cannot lead to an index outside the cell arrays. Cell arrays
 * count from 0, while the runs and the notice row handed out count from 1.
 */
#include "platform/common/terminal_rules.h"

#include <algorithm>

#include "screen/display_text.h"

namespace ecm::platform {
namespace {

constexpr int kBlinkBit = 16;

// PC colour order is blue = 1, green = 2, red = 4; ANSI order is red = 1,
// green = 2, blue = 4. PC brown (6) is ANSI dark yellow (3).
constexpr std::array<int, 8> kAnsiForPc = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

TextStyle textStyleFor(int pcColour, int coloursAvailable) {
    TextStyle style;
    // Valid colours are 0-31: a base of 0-7, plus 8 for bright, plus 16 for blink. So 30 blinks
    // and is bright with base 6, which becomes colour 11 on a 16-colour terminal and bold 3 on an
    // 8-colour one.
    if (pcColour < 0 || pcColour >= 2 * kBlinkBit) return style;
    style.blink = pcColour >= kBlinkBit;
    const int colour = pcColour % kBlinkBit;
    const bool bright = colour >= 8;
    const int base = kAnsiForPc[static_cast<std::size_t>(colour % 8)];
    if (coloursAvailable >= 16) {
        style.colour = bright ? base + 8 : base;
    } else if (coloursAvailable >= 8) {
        style.colour = base;
        style.bold = bright;
    } else {
        // No colours: bold still tells the bright texts (values, headings) apart.
        style.bold = bright;
    }
    return style;
}

char32_t shownChar(char32_t ch, bool utf8Terminal, CellWidth width) {
    if (ch >= 0x20 && ch <= 0x7E) return ch;
    // Below 0xA0 only the control codes and DEL are left at this point. The null test must come
    // before the call to width.
    if (ch < 0xA0 || !utf8Terminal || width == nullptr) return U'?';
    return width(ch) == 1 ? ch : U'?';
}

ScreenCells snapshot(const ConsoleText& screen) {
    ScreenCells cells;
    for (int r = 1; r <= kRows; ++r)
        for (int c = 1; c <= kColumns; ++c) cells[r - 1][c - 1] = screen.cell(r, c);
    return cells;
}

std::vector<CellRun> changedCells(const ScreenCells& shown, const ScreenCells& wanted, int rows,
                                  int columns) {
    rows = std::clamp(rows, 0, kRows);
    columns = std::clamp(columns, 0, kColumns);
    std::vector<CellRun> runs;
    for (int r = 0; r < rows; ++r) {
        int c = 0;
        while (c < columns) {
            // An unchanged cell ends a run, so two changes with one equal cell between them give
            // two runs. If only indexes 3 and 4 differ, the run is column 4, length 2.
            if (shown[r][c] == wanted[r][c]) {
                ++c;
                continue;
            }
            const int start = c;
            while (c < columns && !(shown[r][c] == wanted[r][c])) ++c;
            runs.push_back(CellRun{r + 1, start + 1, c - start});
        }
    }
    return runs;
}

std::vector<CellRun> wholeArea(int rows, int columns) {
    rows = std::clamp(rows, 0, kRows);
    columns = std::clamp(columns, 0, kColumns);
    std::vector<CellRun> runs;
    // Without this, zero columns would give one empty run for each row.
    if (columns == 0) return runs;
    for (int r = 1; r <= rows; ++r) runs.push_back(CellRun{r, 1, columns});
    return runs;
}

ViewLayout layoutFor(int terminalRows, int terminalColumns) {
    ViewLayout layout;
    terminalRows = std::max(terminalRows, 0);
    terminalColumns = std::max(terminalColumns, 0);
    if (terminalRows >= kRows && terminalColumns >= kColumns) return layout;
    // One terminal row is kept for the notice: 20 rows by 100 columns shows 19 rows and all 80
    // columns, with the notice on row 20. A one-row terminal shows the notice alone.
    layout.rows = std::clamp(terminalRows - 1, 0, kRows);
    layout.columns = std::min(terminalColumns, kColumns);
    if (terminalRows == 0 || terminalColumns == 0) return layout;
    layout.noticeRow = terminalRows;
    const std::string size = std::to_string(terminalColumns) + "x" + std::to_string(terminalRows);
    const auto width = static_cast<std::size_t>(terminalColumns);
    // The texts are plain ASCII, so size() equals the columns used. At 60x30 the full text takes
    // 67 columns and the short form 30; a 20-column terminal gets the first 20 characters of the
    // short form.
    layout.notice = "Terminal is " + size + "; ecmlink needs 80x25 - showing the top-left part.";
    // A narrow terminal gets the short form, cut to fit if need be.
    if (layout.notice.size() > width) layout.notice = "Terminal is " + size + "; needs 80x25";
    if (layout.notice.size() > width) layout.notice.resize(width);
    return layout;
}

std::string lastScreenText(const ScreenCells& cells, bool utf8Terminal, CellWidth width) {
    std::vector<std::string> lines;
    for (const auto& row : cells) {
        std::string line;
        for (const Cell& cell : row) appendUtf8(line, shownChar(cell.ch, utf8Terminal, width));
        // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole line
        // is erased.
        line.erase(line.find_last_not_of(' ') + 1);
        lines.push_back(std::move(line));
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

}  // namespace ecm::platform
