#include "app/startup.h"

#include <cmath>
#include <string>
#include <vector>

#include "app/close_all.h"
#include "app/context.h"
#include "app/key_command.h"
#include "app/link_test.h"
#include "app/load_definitions.h"
#include "app/main_loop.h"
#include "app/program_end.h"
#include "screen/display_text.h"

namespace ecm {

namespace {

constexpr const char* kPrompt = "Data-Log Filename (C/R='ECMLOG.CSV'): ";
// The answer may fill the screen to the end of this row; rows 22-24 are left
// for the notices below it.
constexpr int kLastAnswerRow = 20;
constexpr int kNoticeRow = 3;
constexpr int kFullNoticeRow = 22;

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Asks for the log file name until one can be used; a notice under the prompt
// says why the one before could not. The definition file is read before the
// log file is made, so that a bad one leaves every file as it was. A log that
// another run is writing ends the program without touching it.
void askNameReadDefinitionsAndCreateLog(Context& ctx) {
    const std::vector<FileInUse> others = {
        {std::string(ctx.settings.definitionFileName), "the definition file"},
        {std::string(ctx.settings.dumpFileName), "the memory dump file"},
    };
    bool definitionsRead = false;
    std::string notice;
    for (;;) {
        ctx.screen.clearScreen();
        if (!notice.empty()) {
            ctx.screen.moveCursor(kNoticeRow, 1);
            ctx.screen.writeText(notice + " - type another name.");
            ctx.screen.moveCursor(1, 1);
        }
        ctx.screen.writeText(kPrompt);
        const std::string answer = readAnswerLine(ctx);
        const std::string name = logFileNameFor(ctx, answer);
        const Status usable = ctx.platform.files.checkOutputName(name, others);
        if (usable.code() == kNameInUse)
            throw FatalError(usable.problem() + "; nothing was changed");
        // Any name the file system takes is used as typed; one that is no
        // UTF-8 text shows its odd bytes as \xNN.
        if (!usable) {
            notice = "Not used: " + escapedForReport(usable.problem());
            continue;
        }
        if (!definitionsRead) {
            loadChannelDefinitions(ctx);
            definitionsRead = true;
        }
        const Status created = createLogFile(ctx, answer);
        if (created) return;
        notice = "Not created: " + escapedForReport(created.problem());
    }
}

// A port that cannot be opened must not look like a silent car: say so on a
// row the link-test screen leaves free, then go on as usual.
void openSerialPort(Context& ctx) {
    if (const Status opened = ctx.platform.port.openPort(); !opened) {
        ctx.screen.moveCursor(23, 1);
        ctx.screen.writeText(("Serial port: " + opened.problem()).substr(0, kColumns));
    }
    ctx.platform.port.setCarrierMode(0);
}

}  // namespace

float calibrateDelayLoop(Context& ctx) {
    Clock& clock = ctx.platform.clock;
    const float t0 = static_cast<float>(clock.now());
    ctx.state.rateWindowStart = t0;
    float count = 0;
    float t = t0;
    do {
        count = count + 1;
        t = static_cast<float>(clock.now());
    } while (t - t0 < ctx.settings.calibrationPeriod);
    return count / (t - t0);
}

std::string readAnswerLine(Context& ctx) {
    ConsoleText& screen = ctx.screen;
    // The answer is redrawn whole from where it starts after every key: a
    // character of several UTF-8 bytes takes one cell once all have come, and
    // editing works across a wrap.
    const int start = (screen.cursorRow() - 1) * kColumns + screen.cursorColumn() - 1;
    const int room = kLastAnswerRow * kColumns - start;
    std::string line;
    std::size_t shownCells = 0;
    for (;;) {
        const std::size_t cells = characterCount(line);
        screen.moveCursor(start / kColumns + 1, start % kColumns + 1);
        screen.writeText(line + std::string(shownCells > cells ? shownCells - cells : 0, ' '));
        shownCells = cells;
        const int end = start + static_cast<int>(cells);
        screen.moveCursor(end / kColumns + 1, end % kColumns + 1);
        ctx.platform.display.present(screen);
        const Key key = ctx.platform.keyboard.waitKey();
        if (key.kind == Key::Kind::Enter) return trimmed(line);
        if (key.kind == Key::Kind::Stop) quitProgram(ctx, 128 + static_cast<unsigned char>(key.ch));
        if (key.kind == Key::Kind::Backspace) line = withoutLastCharacter(line);
        if (key.kind != Key::Kind::Char) continue;
        // A byte that continues a UTF-8 character takes no new cell.
        const bool newCell = (static_cast<unsigned char>(key.ch) & 0xC0) != 0x80;
        if (newCell && static_cast<int>(cells) >= room) {
            screen.moveCursor(kFullNoticeRow, 1);
            screen.writeText("The name cannot be longer here: " + std::to_string(room) +
                             " characters fit on the screen.");
            continue;
        }
        line.push_back(key.ch);
    }
}

void startUp(Context& ctx) {
    RunState& state = ctx.state;
    // First values of the run state.
    state.page = 1;
    state.loggingOn = 0;
    state.logStateText = "OFF";
    state.logStateColour = ctx.settings.logOffColour;
    state.startTime = static_cast<float>(ctx.platform.clock.now());
    // The delay-loop calibration: with no inter-byte delay the count is 0 whatever it measured.
    state.passesPerSecond = calibrateDelayLoop(ctx);
    state.delayLoopCount = std::floor(ctx.settings.interByteDelay * state.passesPerSecond * 0.001f);
    // The log file name, the definitions, then the log file.
    askNameReadDefinitionsAndCreateLog(ctx);
    // The log heading.
    ctx.screen.clearScreen();
    writeLogHeading(ctx);
    // The serial port, last.
    openSerialPort(ctx);
    state.phase = Phase::LinkTest;
}

void runProgram(Context& ctx) {
    startUp(ctx);
    runLinkTest(ctx);
    runMainLoop(ctx);
}

namespace {

void showExitMessage(Context& ctx) {
    ctx.screen.setColour(ctx.settings.exitColour);
    ctx.screen.clearScreen();
    ctx.screen.writeText("Program Exit Selected...", true);
    ctx.platform.display.present(ctx.screen);
}

}  // namespace

RunEnd endRun(Context& ctx, RunEnd end) {
    // After an error report a failure to complete the log adds nothing the
    // report does not say; after a quit it turns the quit into an error report.
    const Status closed = closeAll(ctx);
    if (!end.quit) return end;
    if (!closed) return RunEnd{.exitStatus = 1, .quit = false, .error = closed.problem()};
    try {
        showExitMessage(ctx);
    } catch (const std::exception& e) {
        return RunEnd{.exitStatus = 1, .quit = false, .error = e.what()};
    }
    return end;
}

RunEnd runToEnd(Context& ctx) {
    RunEnd end;
    try {
        runProgram(ctx);
    } catch (const ProgramEnd& quit) {
        end.exitStatus = quit.exitStatus;
        end.quit = true;
    } catch (const std::exception& e) {
        end.error = e.what();
    }
    // However it ended, from here alone: the wait or the key that ended it
    // only threw.
    return endRun(ctx, end);
}

}  // namespace ecm
