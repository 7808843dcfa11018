#include "screen/pages.h"

#include <cmath>
#include <string>
#include <string_view>

#include "screen/colour_roles.h"
#include "screen/display_text.h"
#include "screen/number_text.h"

namespace ecm {

namespace {

constexpr std::string_view kHeaderFormat =
    "-=->  Dud232 AR Ede -to- GM '165 ECM Link: Page # of 8 (1-8,Q=quit,L=log)   <-=-";
constexpr std::string_view kStatusText = "Data File Log Activity: ";
constexpr std::string_view kErrorFormat = "Error: #  Error Count: #####  Err %: ###.#";
constexpr std::string_view kRateFormat = "Data at ##.## Hz";
constexpr std::string_view kDumpPrompt =
    "Hit 'D' to dump contents of ECM memory 0000-FFFF to file 'dump.txt'...";
constexpr std::string_view kDumpStarted = "Dumping data...";
constexpr int kPortNoticeRow = 2;

// Page 1: 63 raw channels in three columns of 21.
constexpr int kRawRowsPerColumn = 21;
constexpr int kRawLabelLength = 22;
// Pages 2 and 3: eight flag bytes each, four columns of two blocks.
constexpr int kFlagColumns = 4;
constexpr int kFlagBlocks = 2;
constexpr int kBitsPerFlag = 8;
constexpr int kBitNameLength = 17;

void writeAt(ConsoleText& screen, int row, int column, int colour, std::string_view text,
             bool lineEnd = false) {
    screen.setColour(colour);
    screen.moveCursor(row, column);
    screen.writeText(text, lineEnd);
}

// Row 1 with the page number, and row 25 with the logging state in its own
// colour, which stays current for whatever is written next.
void drawHeaderAndStatus(ConsoleText& screen, const PageView& view) {
    writeAt(screen, 1, 1, colour::kHeader,
            formatFields(kHeaderFormat, {static_cast<double>(view.page)}));
    writeAt(screen, kRows, 1, colour::kLabel, kStatusText);
    screen.setColour(view.logStateColour);
    screen.writeText(view.logStateText);
}

// Row 2, which no page uses: news about the port; emptied once when it ends.
void drawPortNotice(ConsoleText& screen, const PageView& view) {
    if (view.portNotice.empty() && !view.portRowHoldsNotice) return;
    std::string line = firstCharacters(view.portNotice, kColumns);
    line.append(kColumns - characterCount(line), ' ');
    writeAt(screen, kPortNoticeRow, 1, colour::kHeader, line);
}

void drawRawChannels(ConsoleText& screen, const PageView& view) {
    for (int i = 1; i <= kRawRowsPerColumn; ++i) {
        for (int j = 1; j <= 3; ++j) {
            const int n = kRawRowsPerColumn * (j - 1) + i;
            const Channel& channel = view.channels[n];
            // Labels are cut, never padded: the colon follows the last character.
            const std::string label = firstCharacters(channel.displayLabel, kRawLabelLength) + ":";
            writeAt(screen, i + 2, 27 * j - 26, colour::kLabel, label);
            writeAt(screen, i + 2, 27 * j - 3, colour::kValue,
                    formatFields("###", {view.values.channel[n]}), true);
        }
    }
}

// The log heading of the flag byte's source channel; a source that names no
// row of the table has none.
const std::string& sourceHeading(const ChannelTable& channels, const FlagByte& flag) {
    static const std::string kNone;
    const float n = std::round(flag.sourceChannel);
    if (!(n >= 0 && n <= static_cast<float>(kLastChannel))) return kNone;
    return channels[static_cast<int>(n)].logHeading;
}

// Bit k of the flag byte in column c, block b. The heading is written again
// with every bit, so a long heading is overwritten by the next column's
// heading, and one in the last column wraps onto the start of the row below.
void drawFlagBit(ConsoleText& screen, const PageView& view, int k, int c, int b) {
    const int n = 8 * view.page + b + 2 * c - 18;
    const int row = 10 * b - 6;
    const int column = 20 * c - 18;
    const FlagByte& flag = view.flags[n];
    writeAt(screen, row, column, colour::kFlagHeading,
            formatFields("##_:", {static_cast<double>(n)}) + sourceHeading(view.channels, flag));
    writeAt(screen, row + k, column, colour::kLabel,
            firstCharacters(flag.bitName[k], kBitNameLength) + ":");
    writeAt(screen, row + k, 20 * c, colour::kValue, formatFields("#", {view.values.bit[n][k]}),
            true);
}

void drawFlagBits(ConsoleText& screen, const PageView& view) {
    for (int k = 1; k <= kBitsPerFlag; ++k) {
        for (int c = 1; c <= kFlagColumns; ++c) {
            for (int b = 1; b <= kFlagBlocks; ++b) drawFlagBit(screen, view, k, c, b);
        }
    }
}

// Percentage of failed polls, in single precision as the counters are. The
// main loop draws only after a poll, but a zero count must still not divide.
float errorPercent(const PageView& view) {
    if (view.pollCount == 0) return 0;
    return static_cast<float>(100 * view.errorCount / view.pollCount);
}

// Channels 64 to 84 on rows 3 to 23.
void drawDerivedValues(ConsoleText& screen, const PageView& view) {
    // Row 24 is the error line: a derived channel added to the table needs a
    // place on this page first (docs/adding-a-channel.md).
    static_assert(kLastDerived - 61 <= 23, "page 4 has rows 3 to 23 for the derived values");
    for (int n = kFirstDerived; n <= kLastDerived; ++n) {
        const Channel& channel = view.channels[n];
        writeAt(screen, n - 61, 3, colour::kLabel, channel.displayLabel + ": ");
        writeAt(screen, n - 61, 50, colour::kValue,
                formatFields(channel.fieldFormat, {view.values.channel[n]}));
    }
    // Row 24 stays in the value colour of the last derived value.
    const double lastError = view.lastError;
    screen.moveCursor(24, 1);
    screen.writeText(formatFields(kErrorFormat, {lastError, view.errorCount, errorPercent(view)}));
    screen.moveCursor(24, 57);
    screen.writeText(formatFields(kRateFormat, {view.packetRate}));
}

// No colour of its own: the prompt comes in the logging state's colour. Rows 8
// and 9 say how the last sweep ended, until the next one starts.
void drawMemoryDump(ConsoleText& screen, const PageView& view) {
    screen.moveCursor(5, 5);
    screen.writeText(kDumpPrompt, true);
    if (view.dumpOutcome.empty()) return;
    screen.moveCursor(8, 2);
    screen.writeText(view.dumpOutcome);
    if (view.dumpNote.empty()) return;
    screen.moveCursor(9, 2);
    screen.writeText(view.dumpNote);
}

}  // namespace

void drawPage(ConsoleText& screen, const PageView& view) {
    drawPortNotice(screen, view);
    drawHeaderAndStatus(screen, view);
    switch (view.page) {
        case 1:
            drawRawChannels(screen, view);
            break;
        case 2:
        case 3:
            drawFlagBits(screen, view);
            break;
        case 4:
            drawDerivedValues(screen, view);
            break;
        case 5:
            drawMemoryDump(screen, view);
            break;
        default:
            break;  // pages 6 to 8 have no content
    }
}

void drawDumpStarted(ConsoleText& screen) {
    screen.moveCursor(6, 6);
    screen.writeText(kDumpStarted, true);
}

}  // namespace ecm
