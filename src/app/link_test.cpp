#include "app/link_test.h"

#include <string>
#include <utility>
#include <vector>

#include "app/context.h"
#include "app/ecm_link.h"
#include "app/key_command.h"
#include "app/port_notice.h"
#include "screen/display_text.h"
#include "screen/number_text.h"

namespace ecm {

namespace {

constexpr const char* kInstructions[] = {
    "This program is intended for use with a Max-232 circuit on COM 1 going",
    "to 86-89 GM TPI MAF ALDL pin E or M (data) with common ground on pin A.",
    "Ensure that 10kohm resistor is across pins A and B.",
    "Keep pressing 1 until a nice 63-byte data packet appears each time you",
    "press 1, then press 2 to enter program:",
};

// The rows below the exchange that the poll leaves free, each with one kind of
// news, rewritten on every pass so none goes stale.
constexpr int kSoundRow = 22;
constexpr int kPortRow = 23;
constexpr int kDegradedRow = 24;
constexpr int kExchangeRow = 25;
static_assert(kDegradedRows == std::size_t{kDegradedRow - kPortRow + 1},
              "an open port's notes take the port's row and the one below");

void writeRow(ConsoleText& screen, int row, const std::string& text) {
    std::string line = firstCharacters(text, kColumns);
    line.append(kColumns - characterCount(line), ' ');
    screen.moveCursor(row, 1);
    screen.writeText(line);
}

// An open port's notes, wrapped at words so that none is cut at column 80:
// one row's worth on row 24, more from row 23 on, which the port leaves free.
void writeDegradedRows(ConsoleText& screen, const std::string& degraded) {
    std::vector<std::string> lines = wrapAtWords(degraded, kColumns, "");
    lines.resize(kDegradedRows);  // a port keeps to the notes that fit
    if (lines[1].empty()) std::swap(lines[0], lines[1]);
    writeRow(screen, kPortRow, lines[0]);
    writeRow(screen, kDegradedRow, lines[1]);
}

// Row 23 follows the port: why it is not open (naming the device), or empty.
// Row 24 says what to do about that, or, while the port is open, names what
// works less well than it should (from row 23 when it needs two rows); row 22
// the sound.
void writePortAndSoundRows(Context& ctx) {
    const int row = ctx.screen.cursorRow();
    const int column = ctx.screen.cursorColumn();
    const PortStatus port = ctx.platform.port.status();
    writeRow(ctx.screen, kSoundRow, ctx.platform.speaker.notice());
    if (port.open) {
        writeDegradedRows(ctx.screen, port.degraded);
    } else {
        writeRow(ctx.screen, kPortRow,
                 fittedAroundDevice("Serial port: " + port.problem, port.device, kColumns));
        writeRow(ctx.screen, kDegradedRow, port.advice);
    }
    ctx.screen.moveCursor(row, column);
}

// Each press of 1 is numbered, so a silent ECM after a good exchange cannot
// pass for another good one: the old bytes stay, the number moves on.
void writeExchangeNumber(Context& ctx) {
    ctx.screen.moveCursor(kExchangeRow, 1);
    ctx.screen.writeText(formatFields("Exchange #####", {ctx.state.exchangeCount}));
}

}  // namespace

bool linkTestPass(Context& ctx) {
    readKeyCommand(ctx);
    ctx.screen.moveCursor(1, 1);
    for (const char* line : kInstructions) ctx.screen.writeText(line, true);
    ctx.screen.moveCursor(7, 1);
    if (ctx.state.commandKey == "2") {
        ctx.state.commandKey.clear();
        ctx.screen.clearScreen();
        ctx.state.phase = Phase::Running;
        return false;
    }
    if (ctx.state.commandKey == "1") {
        ctx.state.commandKey.clear();
        ctx.state.exchangeCount = ctx.state.exchangeCount + 1;
        writeExchangeNumber(ctx);
        ctx.screen.moveCursor(7, 1);
        pollEcm(ctx);  // a check of the link only: the result is shown, not used
    }
    drainStrayByte(ctx);
    writePortAndSoundRows(ctx);
    return true;
}

void runLinkTest(Context& ctx) {
    // Between passes, a wait for a key, a byte or a stop signal: nothing else is
    // due, so the screen waiting for a key sleeps (the pacer does not block
    // while a key may already be waiting). What the pass wrote shows first. A 1
    // or 2 taken during the pass's poll is for the next pass, at once.
    while (linkTestPass(ctx)) {
        const std::string& key = ctx.state.commandKey;
        if (key == "1" || key == "2") continue;
        ctx.platform.display.present(ctx.screen);
        ctx.platform.pacer.waitForInput();
    }
}

}  // namespace ecm
