// The entry point on Windows: builds the Windows platform, runs the program,
// and puts everything back on every way out. A quit (key Q, Ctrl+C, closing
// the window) and an error report both unwind to here; the log file is closed
// complete, the port released and the console restored before anything is
// printed: the summary of the run, then the error report if there is one,
// then what the user should know about the port (a rate the driver reported
// differently, for one) and the sound. A window that a double-click opened
// stays until a key, so that all of it can be read.
#include <windows.h>

#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/context.h"
#include "app/exit_summary.h"
#include "app/startup.h"
#include "ecm_version.h"
#include "platform/windows/beep_speaker.h"
#include "platform/windows/check_pacer.h"
#include "platform/windows/clock.h"
#include "platform/windows/command_line.h"
#include "platform/windows/console.h"
#include "platform/windows/console_window.h"
#include "platform/windows/files.h"
#include "platform/windows/report_text.h"
#include "platform/windows/serial_port.h"
#include "platform/windows/stop_event.h"
#include "platform/windows/system_text.h"
#include "screen/console_text.h"
#include "screen/display_text.h"

namespace {

// Text for standard output or error (STD_OUTPUT_HANDLE, STD_ERROR_HANDLE), in
// UTF-8. A console takes it as characters whatever its code page; a file or a
// pipe gets the bytes. False when it could not be written.
bool print(DWORD stream, std::string_view text) {
    const HANDLE handle = GetStdHandle(stream);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
    DWORD mode = 0;
    DWORD written = 0;
    if (GetConsoleMode(handle, &mode)) {
        const std::wstring wide = ecm::windows::widen(std::string(text));
        return WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written,
                             nullptr) != FALSE;
    }
    while (!text.empty()) {
        if (!WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
            written == 0)
            return false;
        text.remove_prefix(written);
    }
    return true;
}

// For a run that got as far as making its log file.
void printSummary(ecm::Context& ctx) {
    using ecm::windows::reportText;
    const std::string summary = ecm::exitSummary(
        ctx, reportText(ctx.platform.files.fullPath(ctx.state.logFileName)),
        reportText(ctx.platform.files.fullPath(std::string(ctx.settings.dumpFileName))));
    // Standard output may be gone (a closed window); the exit status still tells.
    if (!summary.empty()) static_cast<void>(print(STD_OUTPUT_HANDLE, summary));
}

// A console that wraps as soon as the last column is written (the classic
// one, without virtual-terminal processing) moves to the next row by itself
// after a full line, and its line end would then leave an empty row.
constexpr std::size_t kNoteWidth = ecm::kColumns - 1;

// Each note on lines of its own, wrapped at words within the console's width.
void printNotes(const std::vector<std::string>& notes) {
    for (const std::string& note : notes) {
        if (note.empty()) continue;
        for (const std::string& line : ecm::wrapAtWords(
                 "ecmlink: note: " + ecm::windows::reportText(note), kNoteWidth, "    "))
            static_cast<void>(print(STD_ERROR_HANDLE, line + "\n"));  // stderr gone: none to tell
    }
}

}  // namespace

int main(int argc, char** argv) {
    using namespace ecm;
    using windows::Request;
    switch (windows::requestFrom(argc, argv)) {
        case Request::Run:
            break;
        case Request::Help:
            return print(STD_OUTPUT_HANDLE, windows::kUsage) ? 0 : 1;
        case Request::Version:
            return print(STD_OUTPUT_HANDLE, std::string("ecmlink ") + kVersion + "\n") ? 0 : 1;
        case Request::Mistake:
            // Standard error gone: the exit status still tells.
            static_cast<void>(print(STD_ERROR_HANDLE, "ecmlink: unknown argument \"" +
                                                          windows::reportText(argv[1]) + "\"\n\n" +
                                                          std::string(windows::kUsage)));
            return 2;
    }
    // Alone on its console at the start: a double-click opened the window, which
    // goes with the program. (Later, a cmd.exe that Ctrl+C ended leaves it alone too.)
    const bool ownWindow = windows::aloneOnConsole();
    // Refused: Ctrl+C then ends the program at once, without its orderly close.
    // (Standard error gone: nobody is left to warn.)
    if (!windows::installStopHandler())
        static_cast<void>(print(STD_ERROR_HANDLE,
                                "ecmlink: Ctrl+C will end the program without closing the log\n"));
    else if (!windows::sessionEndHeard())
        static_cast<void>(
            print(STD_ERROR_HANDLE,
                  "ecmlink: logging off will end the program without closing the log\n"));
    windows::WinClock clock;
    windows::WinSerialPort port(windows::portNameFromEnvironment());
    windows::WinFileSystem files;

    std::unique_ptr<windows::WinConsole> console;
    try {
        console = std::make_unique<windows::WinConsole>();
    } catch (const std::exception& e) {
        // Standard error gone: the exit status still tells.
        static_cast<void>(
            print(STD_ERROR_HANDLE, "ecmlink: " + windows::reportText(e.what()) + "\n"));
        if (ownWindow) windows::holdWindowUntilKey();
        return 1;
    }
    windows::WinCheckPacer pacer(port, console->inputHandle(), windows::kEmptyCheckWait,
                                 [&console] { return console->keysInHand(); });
    windows::BeepSpeaker speaker([&console] { console->bell(); });
    Context ctx(Platform{port, *console, *console, clock, speaker, pacer, files});

    const RunEnd end = runToEnd(ctx);
    console->close();  // the last screen, with the exit message, stays in view
    printSummary(ctx);
    // Names in the report may hold any character: escaped, they cannot change the console.
    if (!end.quit) {
        // Standard error gone: the exit status still tells.
        static_cast<void>(
            print(STD_ERROR_HANDLE, "ecmlink: " + windows::reportText(end.error) + "\n"));
    }
    printNotes(port.notes());
    printNotes(pacer.notes());
    printNotes({speaker.problem()});
    windows::announceOrderlyEnd();
    if (ownWindow) windows::holdWindowUntilKey();
    return end.exitStatus;
}
