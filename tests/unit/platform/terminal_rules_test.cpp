#include "platform/common/terminal_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ecm::platform {
namespace {

TEST(TextStyle, MapsPcColoursToTerminalColours) {
    struct Case {
        int pc;
        int available;
        TextStyle expected;
    };
    const Case cases[] = {
        // 16 or more colours: PC order becomes ANSI order, bright as 8-15.
        {0, 16, {0, false, false}},    // black
        {1, 16, {4, false, false}},    // blue
        {2, 16, {2, false, false}},    // green
        {3, 16, {6, false, false}},    // cyan
        {4, 16, {1, false, false}},    // red
        {5, 16, {5, false, false}},    // magenta
        {6, 16, {3, false, false}},    // brown = dark yellow
        {7, 16, {7, false, false}},    // light grey
        {8, 16, {8, false, false}},    // dark grey
        {9, 16, {12, false, false}},   // light blue
        {10, 16, {10, false, false}},  // light green
        {11, 16, {14, false, false}},  // light cyan
        {12, 16, {9, false, false}},   // light red
        {13, 16, {13, false, false}},  // light magenta
        {14, 16, {11, false, false}},  // yellow
        {15, 16, {15, false, false}},  // white
        {14, 256, {11, false, false}},
        // 8 colours: bright colours are bold forms of the dark ones.
        {1, 8, {4, false, false}},
        {7, 8, {7, false, false}},
        {8, 8, {0, true, false}},
        {12, 8, {1, true, false}},
        {13, 8, {5, true, false}},
        {14, 8, {3, true, false}},
        {15, 8, {7, true, false}},
        // No colours: the terminal's own, bold for the bright ones.
        {4, 0, {-1, false, false}},
        {15, 0, {-1, true, false}},
        {15, -1, {-1, true, false}},
        // 16 added blinks: the logging-on state is blinking light green.
        {26, 16, {10, false, true}},
        {26, 8, {2, true, true}},
        {16, 16, {0, false, true}},
        {31, 16, {15, false, true}},
        // The terminal's own colour, and numbers that are no colour.
        {kDefaultColour, 16, {-1, false, false}},
        {kDefaultColour, 8, {-1, false, false}},
        {32, 16, {-1, false, false}},
        {-7, 16, {-1, false, false}},
    };
    for (const Case& c : cases) {
        const TextStyle style = textStyleFor(c.pc, c.available);
        EXPECT_EQ(style, c.expected)
            << "PC colour " << c.pc << " with " << c.available << " colours gave " << style.colour
            << " bold " << style.bold << " blink " << style.blink;
    }
}

TEST(ShownChar, ShowsPrintableAsciiAndMarksTheRest) {
    struct Case {
        char32_t ch;
        char32_t expected;
    };
    const Case cases[] = {
        {'A', 'A'},  {' ', ' '},  {'~', '~'},    {'0', '0'},  {'\n', '?'}, {'\t', '?'},
        {'\b', '?'}, {'\0', '?'}, {'\x7f', '?'}, {0xB0, '?'}, {0xFF, '?'},
    };
    for (const Case& c : cases) EXPECT_EQ(shownChar(c.ch), c.expected) << static_cast<int>(c.ch);
}

// On a UTF-8 terminal a character shows as itself when it takes one cell there.
int testWidth(char32_t ch) {
    if (ch == U'\u4E2D') return 2;  // a CJK character: two cells
    if (ch == U'\u0301') return 0;  // a combining accent: none
    return 1;
}

TEST(TerminalRules, CharactersBeyondAsciiShowOnlyWhereTheyTakeOneCell) {
    struct Case {
        char32_t ch;
        bool utf8;
        char32_t expected;
    };
    const Case cases[] = {
        {U'\u00B0', true, U'\u00B0'},                            // degree sign
        {U'\u00E9', true, U'\u00E9'}, {U'\u00B0', false, U'?'},  // a terminal that is not UTF-8
        {U'\u4E2D', true, U'?'},      {U'\u0301', true, U'?'},  {0x85, true, U'?'},  // a C1 control
        {U'\t', true, U'?'},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shownChar(c.ch, c.utf8, testWidth), c.expected) << static_cast<int>(c.ch);
}

ScreenCells blankCells() {
    return ScreenCells{};
}

TEST(ChangedCells, SendsOnlyWhatDiffers) {
    const ScreenCells shown = blankCells();
    EXPECT_TRUE(changedCells(shown, shown, kRows, kColumns).empty());

    ScreenCells wanted = shown;
    wanted[0][0] = Cell{'A', 14};               // row 1, column 1
    wanted[0][1] = Cell{'B', 14};               // next to it: same run
    wanted[0][3] = Cell{'C', 14};               // a gap: a run of its own
    wanted[4][79] = Cell{'Z', kDefaultColour};  // last column of row 5
    wanted[24][0] = Cell{' ', 15};              // colour alone differs
    wanted[24][79] = Cell{'E', 7};              // bottom-right corner
    const std::vector<CellRun> expected = {
        {1, 1, 2}, {1, 4, 1}, {5, 80, 1}, {25, 1, 1}, {25, 80, 1}};
    EXPECT_EQ(changedCells(shown, wanted, kRows, kColumns), expected);
}

TEST(ChangedCells, LooksOnlyAtTheShownArea) {
    const ScreenCells shown = blankCells();
    ScreenCells wanted = shown;
    for (int c = 0; c < kColumns; ++c) wanted[2][c] = Cell{'x', 10};
    wanted[20][0] = Cell{'y', 10};  // below a 19-row area
    const std::vector<CellRun> expected = {{3, 1, 60}};
    EXPECT_EQ(changedCells(shown, wanted, 19, 60), expected);
    EXPECT_TRUE(changedCells(shown, wanted, 0, 0).empty());
    // Sizes beyond the model are cut to it.
    const std::vector<CellRun> all = {{3, 1, 80}, {21, 1, 1}};
    EXPECT_EQ(changedCells(shown, wanted, 40, 200), all);
}

TEST(ChangedCells, WholeAreaCoversEveryShownCell) {
    const std::vector<CellRun> area = wholeArea(kRows, kColumns);
    ASSERT_EQ(area.size(), 25u);
    EXPECT_EQ(area.front(), (CellRun{1, 1, 80}));
    EXPECT_EQ(area.back(), (CellRun{25, 1, 80}));
    const std::vector<CellRun> small = {{1, 1, 10}, {2, 1, 10}};
    EXPECT_EQ(wholeArea(2, 10), small);
    EXPECT_TRUE(wholeArea(0, 80).empty());
    EXPECT_TRUE(wholeArea(5, 0).empty());
}

TEST(Snapshot, CopiesEveryCellOfTheModel) {
    ConsoleText model;
    model.clearScreen();
    model.moveCursor(3, 78);
    model.setColour(26);
    model.writeText("ON ");  // wraps to row 4 after column 80
    const ScreenCells cells = snapshot(model);
    EXPECT_EQ(cells[2][77], (Cell{'O', 26}));
    EXPECT_EQ(cells[2][79], (Cell{' ', 26}));
    EXPECT_EQ(cells[3][0], (Cell{' ', kDefaultColour}));
    EXPECT_EQ(cells[2][78], (Cell{'N', 26}));
}

TEST(ViewLayout, ShowsWhatFitsWithANotice) {
    struct Case {
        int terminalRows;
        int terminalColumns;
        ViewLayout expected;
    };
    const Case cases[] = {
        // Big enough: the whole model, no notice.
        {25, 80, {25, 80, 0, ""}},
        {50, 132, {25, 80, 0, ""}},
        // Smaller: the top-left part above a notice on the last row.
        {20,
         67,
         {19, 67, 20, "Terminal is 67x20; ecmlink needs 80x25 - showing the top-left part."}},
        {24,
         80,
         {23, 80, 24, "Terminal is 80x24; ecmlink needs 80x25 - showing the top-left part."}},
        {25,
         79,
         {24, 79, 25, "Terminal is 79x25; ecmlink needs 80x25 - showing the top-left part."}},
        {40,
         70,
         {25, 70, 40, "Terminal is 70x40; ecmlink needs 80x25 - showing the top-left part."}},
        // Too narrow for the full notice: the short one, cut to the width if need
        // be; a one-row terminal shows only the notice.
        {20, 66, {19, 66, 20, "Terminal is 66x20; needs 80x25"}},
        {10, 30, {9, 30, 10, "Terminal is 30x10; needs 80x25"}},
        {10, 29, {9, 29, 10, "Terminal is 29x10; needs 80x2"}},
        {1, 10, {0, 10, 1, "Terminal i"}},
        // Nothing to show on.
        {0, 0, {0, 0, 0, ""}},
        {-1, 80, {0, 80, 0, ""}},
    };
    for (const Case& c : cases) {
        const ViewLayout layout = layoutFor(c.terminalRows, c.terminalColumns);
        EXPECT_EQ(layout, c.expected)
            << c.terminalColumns << "x" << c.terminalRows << " gave " << layout.rows << " rows "
            << layout.columns << " columns, notice on row " << layout.noticeRow << ": "
            << layout.notice;
    }
}

TEST(LastScreenText, KeepsTheTextAndDropsTrailingBlanks) {
    ConsoleText model;
    model.setColour(7);
    model.clearScreen();
    model.writeText("Program Exit Selected...", true);
    EXPECT_EQ(lastScreenText(snapshot(model)), "Program Exit Selected...\n");

    model.clearScreen();
    EXPECT_EQ(lastScreenText(snapshot(model)), "");

    // Blank rows between texts stay; control bytes show as in the terminal.
    model.writeText("top");
    model.moveCursor(3, 5);
    model.writeText("a\tb  ");
    EXPECT_EQ(lastScreenText(snapshot(model)), "top\n\n    a?b\n");
}

}  // namespace
}  // namespace ecm::platform
