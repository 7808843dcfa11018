#include "screen/pages.h"

#include <cmath>
#include <string>
#include <string_view>

#include "app/context.h"
#include "link/memory_sweep.h"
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
void drawHeaderAndStatus(Context& ctx) {
    const RunState& state = ctx.state;
    writeAt(ctx.screen, 1, 1, colour::kHeader,
            formatFields(kHeaderFormat, {static_cast<double>(state.page)}));
    writeAt(ctx.screen, kRows, 1, colour::kLabel, kStatusText);
    ctx.screen.setColour(state.logStateColour);
    ctx.screen.writeText(state.logStateText);
}

// Row 2, which no page uses: news about the port; emptied once when it ends.
void drawPortNotice(Context& ctx) {
    if (ctx.state.portNotice.empty() && !ctx.state.portNoticeShown) return;
    ctx.state.portNoticeShown = !ctx.state.portNotice.empty();
    std::string line = firstCharacters(ctx.state.portNotice, kColumns);
    line.append(kColumns - characterCount(line), ' ');
    writeAt(ctx.screen, kPortNoticeRow, 1, colour::kHeader, line);
}

void drawRawChannels(Context& ctx) {
    for (int i = 1; i <= kRawRowsPerColumn; ++i) {
        for (int j = 1; j <= 3; ++j) {
            const Channel& channel = ctx.channels[kRawRowsPerColumn * (j - 1) + i];
            // Labels are cut, never padded: the colon follows the last character.
            const std::string label = firstCharacters(channel.displayLabel, kRawLabelLength) + ":";
            writeAt(ctx.screen, i + 2, 27 * j - 26, colour::kLabel, label);
            writeAt(ctx.screen, i + 2, 27 * j - 3, colour::kValue,
                    formatFields("###", {channel.value}), true);
        }
    }
}

// The log heading of the flag byte's source channel; a source that names no
// row of the table has none.
const std::string& sourceHeading(const Context& ctx, const FlagByte& flag) {
    static const std::string kNone;
    const float n = std::round(flag.sourceChannel);
    if (!(n >= 0 && n <= static_cast<float>(kLastChannel))) return kNone;
    return ctx.channels[static_cast<int>(n)].logHeading;
}

// Bit k of the flag byte in column c, block b. The heading is written again
// with every bit, so a long heading is overwritten by the next column's
// heading, and one in the last column wraps onto the start of the row below.
void drawFlagBit(Context& ctx, int k, int c, int b) {
    const int n = 8 * ctx.state.page + b + 2 * c - 18;
    const int row = 10 * b - 6;
    const int column = 20 * c - 18;
    const FlagByte& flag = ctx.flags[n];
    writeAt(ctx.screen, row, column, colour::kFlagHeading,
            formatFields("##_:", {static_cast<double>(n)}) + sourceHeading(ctx, flag));
    writeAt(ctx.screen, row + k, column, colour::kLabel,
            firstCharacters(flag.bitName[k], kBitNameLength) + ":");
    writeAt(ctx.screen, row + k, 20 * c, colour::kValue, formatFields("#", {flag.bitValue[k]}),
            true);
}

void drawFlagBits(Context& ctx) {
    for (int k = 1; k <= kBitsPerFlag; ++k) {
        for (int c = 1; c <= kFlagColumns; ++c) {
            for (int b = 1; b <= kFlagBlocks; ++b) drawFlagBit(ctx, k, c, b);
        }
    }
}

// Percentage of failed polls, in single precision as the counters are. The
// main loop draws only after a poll, but a zero count must still not divide.
float errorPercent(const RunState& state) {
    if (state.pollCount == 0) return 0;
    return static_cast<float>(100 * state.errorCount / state.pollCount);
}

// Channels 64 to 84 on rows 3 to 23.
void drawDerivedValues(Context& ctx) {
    for (int n = kFirstDerived; n <= kLastDerived; ++n) {
        const Channel& channel = ctx.channels[n];
        writeAt(ctx.screen, n - 61, 3, colour::kLabel, channel.displayLabel + ": ");
        writeAt(ctx.screen, n - 61, 50, colour::kValue,
                formatFields(channel.fieldFormat, {channel.value}));
    }
    // Row 24 stays in the value colour of the last derived value.
    const RunState& state = ctx.state;
    const double lastError = static_cast<int>(state.lastError);
    ctx.screen.moveCursor(24, 1);
    ctx.screen.writeText(
        formatFields(kErrorFormat, {lastError, state.errorCount, errorPercent(state)}));
    ctx.screen.moveCursor(24, 57);
    ctx.screen.writeText(formatFields(kRateFormat, {state.packetRate}));
}

void drawDumpPrompt(Context& ctx) {
    ctx.screen.moveCursor(5, 5);
    ctx.screen.writeText(kDumpPrompt, true);
}

// Row 8: how the last sweep ended, until the next one starts.
void drawDumpOutcome(Context& ctx) {
    if (ctx.state.dumpOutcome.empty()) return;
    ctx.screen.moveCursor(8, 2);
    ctx.screen.writeText(ctx.state.dumpOutcome);
}

// No colour of its own: the prompt comes in the logging state's colour.
void drawMemoryDump(Context& ctx) {
    drawDumpPrompt(ctx);
    std::string& key = ctx.state.commandKey;
    if (key == "D" || key == "d") {
        ctx.screen.moveCursor(6, 6);
        ctx.screen.writeText(kDumpStarted, true);
        sweepMemory(ctx);
        key.clear();  // keys pressed during the sweep are dropped with it
        drawDumpPrompt(ctx);  // a complete sweep cleared the screen
    }
    drawDumpOutcome(ctx);
}

}  // namespace

void drawPage(Context& ctx) {
    drawPortNotice(ctx);
    drawHeaderAndStatus(ctx);
    switch (ctx.state.page) {
        case 1:
            drawRawChannels(ctx);
            break;
        case 2:
        case 3:
            drawFlagBits(ctx);
            break;
        case 4:
            drawDerivedValues(ctx);
            break;
        case 5:
            drawMemoryDump(ctx);
            break;
        default:
            break;  // pages 6 to 8 have no content
    }
    // Not shown here: the next key read shows it (in the main loop, the next
    // poll's first check), so drawing never delays the next request.
}

}  // namespace ecm
