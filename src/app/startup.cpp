#include "app/startup.h"

#include <cmath>

#include "app/context.h"
#include "app/key_command.h"
#include "app/link_test.h"
#include "app/main_loop.h"
#include "channels/load_definitions.h"

namespace ecm {

namespace {

constexpr std::size_t kLongestAnswer = 200;
constexpr const char* kPrompt = "Data-Log Filename (C/R='ECMLOG.CSV'): ";

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// A port that cannot be opened must not look like a silent car: say so on a
// row the link-test screen leaves free, then go on as usual.
void openSerialPort(Context& ctx) {
    std::string reason;
    if (!ctx.platform.port.openPort(reason)) {
        ctx.screen.moveCursor(23, 1);
        ctx.screen.writeText(("Serial port: " + reason).substr(0, kColumns));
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
    // The answer is redrawn from where it starts, so editing works across a wrap.
    const int start = (screen.cursorRow() - 1) * kColumns + screen.cursorColumn() - 1;
    std::string line;
    for (;;) {
        const int end = start + static_cast<int>(line.size());
        screen.moveCursor(end / kColumns + 1, end % kColumns + 1);
        ctx.platform.display.present(screen);
        const Key key = ctx.platform.keyboard.waitKey();
        if (key.kind == Key::Kind::Enter) return trimmed(line);
        if (key.kind == Key::Kind::Stop) quitProgram(ctx, 128 + static_cast<unsigned char>(key.ch));
        if (key.kind == Key::Kind::Backspace && !line.empty()) {
            line.pop_back();
            const int at = start + static_cast<int>(line.size());
            screen.moveCursor(at / kColumns + 1, at % kColumns + 1);
            screen.writeText(" ");
        }
        if (key.kind == Key::Kind::Char && line.size() < kLongestAnswer) {
            screen.writeText(std::string(1, key.ch));
            line.push_back(key.ch);
        }
    }
}

void startUp(Context& ctx) {
    RunState& state = ctx.state;
    // 1. First values of the run state.
    state.page = 1;
    state.loggingOn = 0;
    state.logStateText = "OFF";
    state.logStateColour = ctx.settings.logOffColour;
    state.startTime = static_cast<float>(ctx.platform.clock.now());
    // 2-3. Calibration; with no inter-byte delay the loop count is 0 whatever it measured.
    state.passesPerSecond = calibrateDelayLoop(ctx);
    state.delayLoopCount =
        std::floor(ctx.settings.interByteDelay * state.passesPerSecond * 0.001f);
    // 4-6. The log file name, and the log file.
    ctx.screen.clearScreen();
    ctx.screen.writeText(kPrompt);
    createLogFile(ctx, readAnswerLine(ctx));
    // 7-9. Definitions and the log heading.
    ctx.screen.clearScreen();
    loadChannelDefinitions(ctx);
    writeLogHeading(ctx);
    // 10. The serial port, last.
    openSerialPort(ctx);
    state.phase = Phase::LinkTest;
}

void runProgram(Context& ctx) {
    startUp(ctx);
    runLinkTest(ctx);
    runMainLoop(ctx);
}

}  // namespace ecm
