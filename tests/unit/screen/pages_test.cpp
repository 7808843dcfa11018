#include "screen/pages.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "channels/channel_table.h"
#include "channels/derived_values.h"
#include "channels/frame_values.h"
#include "screen/colour_roles.h"

namespace ecm {
namespace {

constexpr std::string_view kHeaderPage4 =
    "-=->  Dud232 AR Ede -to- GM '165 ECM Link: Page 4 of 8 (1-8,Q=quit,L=log)   <-=-";

std::string headerFor(int page) {
    std::string header(kHeaderPage4);
    header[48] = static_cast<char>('0' + page);
    return header;
}

// An 80-column row with the given texts starting at the given columns.
std::string placed(std::initializer_list<std::pair<int, std::string_view>> texts) {
    std::string row(kColumns, ' ');
    for (const auto& [column, text] : texts) row.replace(column - 1, text.size(), text);
    return row.substr(0, kColumns);
}

// The fixture: definition texts as the definition file would give them, and
// one packet whose data byte n is 4n.
//   channel 1 "RPM", channel 2 no label, channel 22 a 30-character label,
//   every other raw channel "Byte n".
//   Flag byte n reads channel 84+n, whose log heading is short except for
//   flag bytes 1 (30 characters), 7 (20 characters, last column) and 15 and
//   16, whose source channels lie outside the table. Bit k of flag byte n is
//   named "F<n>b<k>" (flag byte 1, bit 1: 20 characters); the bits are those
//   of kFlagByteValues[n], least significant first.
constexpr std::array<int, kFlagBytes + 1> kFlagByteValues = {
    0, 0x01, 0x00, 0x00, 0x00, 0xFF, 0x00, 0xA5, 0x00, 0, 0, 0, 0, 0, 0, 0, 0};

// The fixture's flag bytes 1 to 14 take their sources from the spare rows
// after the derived values, which must hold them.
static_assert(kLastDerived + kFlagBytes - 2 <= kLastChannel, "room for 14 flag sources");

class PagesTest : public ::testing::Test {
  protected:
    PagesTest() {
        for (int n = 1; n <= kRawChannels; ++n)
            channels()[n].displayLabel = "Byte " + std::to_string(n);
        channels()[1].displayLabel = "RPM";
        channels()[2].displayLabel = "";
        channels()[22].displayLabel = "Throttle Position Sensor Volts";
        // Flag byte n's source is the n-th spare row after the derived
        // values; 15 and 16 get odd sources below.
        for (int n = 1; n <= kFlagBytes; ++n) {
            FlagByte& flag = ctx.flags[n];
            flag.sourceChannel = static_cast<float>(kLastDerived + n);
            if (kLastDerived + n <= kLastChannel)
                channels()[kLastDerived + n].logHeading = "Heading " + std::to_string(n);
            for (int k = 1; k <= 8; ++k) {
                flag.bitName[k] = "F" + std::to_string(n) + "b" + std::to_string(k);
                flag.bitValue[k] = static_cast<float>((kFlagByteValues[n] >> (k - 1)) & 1);
            }
        }
        channels()[kLastDerived + 1].logHeading = "abcdefghijklmnopqrstuvwxyz0123";
        channels()[kLastDerived + 3].logHeading = "Short";
        channels()[kLastDerived + 5].logHeading = "Mode";
        channels()[kLastDerived + 7].logHeading = "Malfunction Flags 12";
        channels()[kLastDerived + 8].logHeading = "Status Word";
        ctx.flags[15].sourceChannel = -1;
        ctx.flags[16].sourceChannel = 250;
        ctx.flags[1].bitName[1] = "ABCDEFGHIJKLMNOPQRST";
    }

    ChannelTable& channels() { return ctx.channels; }

    void storeFixturePacket() {
        std::array<std::uint8_t, 65> packet{};
        for (int n = 1; n <= 64; ++n) packet[n] = static_cast<std::uint8_t>(4 * n);
        storePacketValues(channels(), packet);
    }

    void draw(int page) {
        ctx.state.page = page;
        const Figures& state = ctx.state;
        values = frameValuesOf(ctx.channels, ctx.flags);
        drawPage(ctx.screen, PageView{
                                 .page = state.page,
                                 .logStateText = state.logStateText,
                                 .logStateColour = state.logStateColour,
                                 .portNotice = state.portNotice,
                                 .portRowHoldsNotice = portRowHoldsNotice,
                                 .lastError = state.lastError,
                                 .errorCount = state.errorCount,
                                 .pollCount = state.pollCount,
                                 .packetRate = state.packetRate,
                                 .channels = ctx.channels,
                                 .flags = ctx.flags,
                                 .values = values,
                                 .dumpOutcome = state.dumpOutcome,
                                 .dumpNote = state.dumpNote,
                             });
    }

    void loggingOn() {
        ctx.state.logStateText = "ON ";
        ctx.state.logStateColour = 26;
    }

    // Every cell '.' in colour 3, to show what a page leaves alone.
    void fillScreen() {
        ctx.screen.setColour(3);
        ctx.screen.moveCursor(1, 1);
        ctx.screen.writeText(std::string(kRows * kColumns, '.'));
    }

    int colourAt(int row, int column) const { return ctx.screen.cell(row, column).colour; }
    std::string text(int row, int column, int width) const {
        return ctx.screen.rowText(row).substr(column - 1, width);
    }

    // The run's figures a page shows, as the program fills them in.
    struct Figures {
        int page = 1;
        std::string logStateText = "OFF";
        int logStateColour = colour::kLogOff;
        std::string portNotice;
        int lastError = 0;
        float errorCount = 0;
        float pollCount = 0;
        float packetRate = 0;
        std::string dumpOutcome;
        std::string dumpNote;
    };
    // What the pages draw from: the run's figures, the tables, the screen.
    struct {
        Figures state;
        ChannelTable channels;
        FlagBitTable flags;
        ConsoleText screen;
    } ctx;
    bool portRowHoldsNotice = false;
    FrameValues values;  // the tables' values as the page is drawn
};

TEST_F(PagesTest, HeaderShowsThePageNumberInColumn49OnEveryPage) {
    for (int page = 1; page <= 8; ++page) {
        SCOPED_TRACE(page);
        ctx.screen.clearScreen();
        draw(page);
        EXPECT_EQ(ctx.screen.rowText(1), headerFor(page));
        for (int column = 1; column <= kColumns; ++column)
            ASSERT_EQ(colourAt(1, column), 13) << column;
    }
}

TEST_F(PagesTest, StatusLineShowsTheLoggingStateInItsColour) {
    struct Case {
        bool on;
        std::string_view row;
        int stateColour;
    };
    const Case cases[] = {
        {false, "Data File Log Activity: OFF", 14},
        {true, "Data File Log Activity: ON ", 26},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.on);
        ctx.screen.clearScreen();
        if (c.on) loggingOn();
        draw(6);
        EXPECT_EQ(ctx.screen.rowText(25), placed({{1, c.row}}));
        for (int column = 1; column <= 24; ++column) ASSERT_EQ(colourAt(25, column), 14) << column;
        for (int column = 25; column <= 27; ++column)
            EXPECT_EQ(colourAt(25, column), c.stateColour);
    }
}

TEST_F(PagesTest, PageOneShowsZeroForEveryChannelBeforeTheFirstPacket) {
    draw(1);
    for (int i = 1; i <= 21; ++i) {
        for (int j = 1; j <= 3; ++j) {
            EXPECT_EQ(text(i + 2, 27 * j - 3, 3), "  0") << "channel " << 21 * (j - 1) + i;
            EXPECT_EQ(colourAt(i + 2, 27 * j - 3), 15);
        }
    }
}

TEST_F(PagesTest, PageOneLaysOutLabelsAndValuesInThreeColumns) {
    storeFixturePacket();
    draw(1);
    struct Case {
        int row;
        std::string expected;
    };
    const Case cases[] = {
        // A short label ends in its colon; a long one is cut to 22 characters.
        {3, placed({{1, "RPM:"},
                    {24, "  4"},
                    {28, "Throttle Position Sens:"},
                    {51, " 88"},
                    {55, "Byte 43:"},
                    {78, "172"}})},
        // An empty label leaves the colon alone in column 1.
        {4, placed({{1, ":"},
                    {24, "  8"},
                    {28, "Byte 23:"},
                    {51, " 92"},
                    {55, "Byte 44:"},
                    {78, "176"}})},
        {23, placed({{1, "Byte 21:"},
                     {24, " 84"},
                     {28, "Byte 42:"},
                     {51, "168"},
                     {55, "Byte 63:"},
                     {78, "252"}})},
    };
    for (const Case& c : cases) EXPECT_EQ(ctx.screen.rowText(c.row), c.expected) << "row " << c.row;
    EXPECT_EQ(colourAt(3, 1), 14);
    EXPECT_EQ(colourAt(3, 4), 14);
    EXPECT_EQ(colourAt(3, 24), 15);
    EXPECT_EQ(colourAt(3, 50), 14);
    EXPECT_EQ(colourAt(3, 51), 15);
    EXPECT_EQ(colourAt(23, 80), 15);
}

TEST_F(PagesTest, PageOneLeavesTheGapColumnsAndUnusedRowsAlone) {
    fillScreen();
    storeFixturePacket();
    draw(1);
    const Cell untouched{'.', 3};
    for (int row = 2; row <= 24; ++row) {
        EXPECT_EQ(ctx.screen.cell(row, 27), untouched) << "row " << row;
        EXPECT_EQ(ctx.screen.cell(row, 54), untouched) << "row " << row;
    }
    EXPECT_EQ(ctx.screen.rowText(2), std::string(kColumns, '.'));
    EXPECT_EQ(ctx.screen.rowText(24), std::string(kColumns, '.'));
}

// On every page row 2 tells of a port that is lost or came back, and is
// emptied once there is nothing to tell; no page writes there otherwise.
TEST_F(PagesTest, RowTwoShowsThePortNoticeOnEveryPage) {
    for (int page = 1; page <= 8; ++page) {
        fillScreen();
        ctx.state.portNotice = "Serial port lost: /dev/ttyUSB0: the device hung up - trying again";
        portRowHoldsNotice = false;
        draw(page);
        EXPECT_EQ(ctx.screen.rowText(2),
                  ctx.state.portNotice + std::string(kColumns - ctx.state.portNotice.size(), ' '))
            << "page " << page;
        ctx.state.portNotice.clear();
        portRowHoldsNotice = true;
        draw(page);
        EXPECT_EQ(ctx.screen.rowText(2), std::string(kColumns, ' ')) << "page " << page;
        portRowHoldsNotice = false;
        fillScreen();
        draw(page);
        EXPECT_EQ(ctx.screen.rowText(2), std::string(kColumns, '.')) << "page " << page;
    }
}

TEST_F(PagesTest, FlagPagesLayOutBlocksHeadingsAndBits) {
    struct Case {
        int page;
        int row;
        std::string expected;
    };
    const Case cases[] = {
        // Flag byte 1's long heading is overwritten from column 22 by flag byte
        // 3's, which is shorter, so its tail shows again after it; flag byte 7's
        // heading runs past column 80 ...
        {2, 4,
         placed({{2, " 1:abcdefghijklmnopq"},
                 {22, " 3:Short"},
                 {30, "z0123"},
                 {42, " 5:Mode"},
                 {62, " 7:Malfunction Flag"}})},
        // ... onto the start of the row below, over the first bit name, which
        // is cut to 17 characters.
        {2, 5,
         placed({{1, "s 12"},
                 {5, "DEFGHIJKLMNOPQ:1"},
                 {22, "F3b1:"},
                 {40, "0"},
                 {42, "F5b1:"},
                 {60, "1"},
                 {62, "F7b1:"},
                 {80, "1"}})},
        {2, 6,
         placed({{2, "F1b2:"},
                 {20, "0"},
                 {22, "F3b2:"},
                 {40, "0"},
                 {42, "F5b2:"},
                 {60, "1"},
                 {62, "F7b2:"},
                 {80, "0"}})},
        {2, 14,
         placed({{2, " 2:Heading 2"},
                 {22, " 4:Heading 4"},
                 {42, " 6:Heading 6"},
                 {62, " 8:Status Word"}})},
        {2, 22,
         placed({{2, "F2b8:"},
                 {20, "0"},
                 {22, "F4b8:"},
                 {40, "0"},
                 {42, "F6b8:"},
                 {60, "0"},
                 {62, "F8b8:"},
                 {80, "0"}})},
        // Flag bytes 15 and 16 name no row of the table: no heading text.
        {3, 4,
         placed({{2, " 9:Heading 9"}, {22, "11:Heading 11"}, {42, "13:Heading 13"}, {62, "15:"}})},
        {3, 14,
         placed({{2, "10:Heading 10"}, {22, "12:Heading 12"}, {42, "14:Heading 14"}, {62, "16:"}})},
    };
    for (const Case& c : cases) {
        ctx.screen.clearScreen();
        draw(c.page);
        EXPECT_EQ(ctx.screen.rowText(c.row), c.expected) << "page " << c.page << " row " << c.row;
    }
}

TEST_F(PagesTest, FlagPagesColourHeadingsNamesAndValues) {
    draw(2);
    struct Case {
        int row;
        int column;
        int colour;
    };
    const Case cases[] = {
        {4, 2, 12},  {4, 30, 12}, {4, 80, 12},  // headings, the left-over tail included
        {5, 1, 12},                             // the wrapped end of the last column's heading
        {5, 5, 14},  {5, 19, 14}, {6, 2, 14},   // bit names and their colons
        {5, 20, 15}, {5, 80, 15}, {22, 80, 15},
    };
    for (const Case& c : cases)
        EXPECT_EQ(colourAt(c.row, c.column), c.colour) << c.row << "," << c.column;
}

TEST_F(PagesTest, FlagPagesShowTheLastColumnsBitsInColumn80) {
    draw(2);
    // Flag byte 7 holds 0xA5, least significant bit on the top row.
    const std::string_view bits = "10100101";
    for (int k = 1; k <= 8; ++k)
        EXPECT_EQ(ctx.screen.cell(4 + k, 80).ch, bits[k - 1]) << "bit " << k;
}

TEST_F(PagesTest, PageFourShowsTheStartUpDerivedValues) {
    computeDerivedValues(channels());
    draw(4);
    EXPECT_EQ(ctx.screen.rowText(4), placed({{3, "                       Coolant Temperature  F: "},
                                             {50, "     -40       "}}));
    EXPECT_EQ(text(20, 50, 15), " 6553600       ");
    EXPECT_EQ(text(3, 50, 15), "       0       ");
    EXPECT_EQ(text(23, 3, 47), "                 Engine Running Time  seconds: ");
    EXPECT_EQ(colourAt(4, 3), 14);
    EXPECT_EQ(colourAt(4, 49), 14);
    EXPECT_EQ(colourAt(4, 50), 15);
    EXPECT_EQ(colourAt(4, 64), 15);
}

TEST_F(PagesTest, PageFourShowsLinkErrorsAndPacketRate) {
    struct Case {
        int lastError;  // the link error's number
        float errorCount;
        float pollCount;
        float packetRate;
        std::string_view errors;
        std::string_view rate;
    };
    const Case cases[] = {
        {3, 3, 40, 8.6f, "Error: 3  Error Count:     3  Err %:   7.5", "Data at  8.60 Hz"},
        {1, 1, 3, 12.345f, "Error: 1  Error Count:     1  Err %:  33.3", "Data at 12.35 Hz"},
        // No poll yet: no division, a zero percentage.
        {0, 0, 0, 0, "Error: 0  Error Count:     0  Err %:   0.0", "Data at  0.00 Hz"},
    };
    computeDerivedValues(channels());
    for (const Case& c : cases) {
        ctx.state.lastError = c.lastError;
        ctx.state.errorCount = c.errorCount;
        ctx.state.pollCount = c.pollCount;
        ctx.state.packetRate = c.packetRate;
        draw(4);
        EXPECT_EQ(ctx.screen.rowText(24), placed({{1, c.errors}, {57, c.rate}}));
        EXPECT_EQ(colourAt(24, 1), 15);
        EXPECT_EQ(colourAt(24, 72), 15);
    }
}

TEST_F(PagesTest, PageFivePromptComesInTheLoggingStateColour) {
    struct Case {
        bool on;
        int colour;
    };
    const Case cases[] = {{false, 14}, {true, 26}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.on);
        ctx.screen.clearScreen();
        if (c.on) loggingOn();
        draw(5);
        EXPECT_EQ(
            ctx.screen.rowText(5),
            placed(
                {{5, "Hit 'D' to dump contents of ECM memory 0000-FFFF to file 'dump.txt'..."}}));
        EXPECT_EQ(colourAt(5, 5), c.colour);
        EXPECT_EQ(colourAt(5, 74), c.colour);
        // Drawing starts nothing: row 6 stays empty.
        EXPECT_EQ(ctx.screen.rowText(6), std::string(kColumns, ' '));
    }
}

TEST_F(PagesTest, PagesSixToEightShowOnlyHeaderAndStatus) {
    storeFixturePacket();
    computeDerivedValues(channels());
    for (int page = 6; page <= 8; ++page) {
        SCOPED_TRACE(page);
        fillScreen();
        draw(page);
        EXPECT_EQ(ctx.screen.rowText(1), headerFor(page));
        for (int row = 2; row <= 24; ++row)
            EXPECT_EQ(ctx.screen.rowText(row), std::string(kColumns, '.')) << row;
        EXPECT_EQ(ctx.screen.rowText(25),
                  "Data File Log Activity: OFF" + std::string(kColumns - 27, '.'));
    }
}

TEST_F(PagesTest, LeavesValueColourAfterDataPagesAndLoggingColourAfterTheOthers) {
    storeFixturePacket();
    computeDerivedValues(channels());
    loggingOn();
    const int expected[] = {0, 15, 15, 15, 15, 26, 26, 26, 26};
    for (int page = 1; page <= 8; ++page) {
        draw(page);
        EXPECT_EQ(ctx.screen.colour(), expected[page]) << "page " << page;
    }
}

}  // namespace
}  // namespace ecm
