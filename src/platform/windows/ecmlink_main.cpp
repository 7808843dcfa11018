// The entry point on Windows: builds the Windows platform, runs the program,
// and puts everything back on every way out. A quit (key Q, Ctrl+C, closing
// the window) and an error report both unwind to here; the log file is closed
// complete, the port released and the console restored before anything is
// printed. What the user should know about the port (a rate the driver
// reported differently, for one) is printed after the last screen.
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "app/context.h"
#include "app/program_end.h"
#include "app/startup.h"
#include "link/memory_sweep.h"
#include "platform/windows/beep_speaker.h"
#include "platform/windows/check_pacer.h"
#include "platform/windows/clock.h"
#include "platform/windows/console.h"
#include "platform/windows/files.h"
#include "platform/windows/serial_port.h"
#include "platform/windows/stop_event.h"

namespace {

// After an error report the log is still closed complete; a second failure
// while closing adds nothing the first report did not say.
void closeAfterError(ecm::Context& ctx) {
    try {
        ecm::closeLogFile(ctx);
    } catch (const ecm::FatalError&) {
    }
    ecm::closeAbandonedDump(ctx);
    ctx.platform.port.closePort();
}

// One line per note ("a; b" holds two), so each fits the console's width.
void printNotes(const std::string& notes) {
    std::size_t start = 0;
    while (start < notes.size()) {
        std::size_t end = notes.find("; ", start);
        if (end == std::string::npos) end = notes.size();
        std::fprintf(stderr, "ecmlink: note: %s\n", notes.substr(start, end - start).c_str());
        start = end + 2;
    }
}

}  // namespace

int main() {
    using namespace ecm;
    // Refused: Ctrl+C then ends the program at once, without its orderly close.
    if (!windows::installStopHandler())
        std::fprintf(stderr, "ecmlink: Ctrl+C will end the program without closing the log\n");
    windows::WinClock clock;
    windows::WinSerialPort port(windows::portNameFromEnvironment());
    windows::WinFileSystem files;

    std::unique_ptr<windows::WinConsole> console;
    try {
        console = std::make_unique<windows::WinConsole>();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ecmlink: %s\n", e.what());
        return 1;
    }
    windows::WinCheckPacer pacer(port, console->inputHandle());
    windows::BeepSpeaker speaker([&console] { console->bell(); });
    Context ctx(Platform{port, *console, *console, clock, speaker, pacer, files});

    int status = 1;
    std::string error;
    bool quit = false;
    try {
        runProgram(ctx);
    } catch (const ProgramEnd& end) {
        status = end.exitStatus;
        quit = true;
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (!quit) closeAfterError(ctx);
    console->close();  // the last screen, with the exit message, stays in view
    if (!quit) std::fprintf(stderr, "ecmlink: %s\n", error.c_str());
    printNotes(port.notes());
    printNotes(speaker.problem());
    std::fflush(stderr);
    windows::announceOrderlyEnd();
    return status;
}
