// The entry point: builds the Linux platform, runs the program, and puts
// everything back on every way out. A quit (key Q or a termination signal)
// and an error report both unwind to here; the log file is closed complete,
// the port released and the terminal restored before anything is printed:
// the summary of the run, then the error report if there is one. Once the stop
// signals are caught, those closing writes go by writeWhole(): a signal that
// keeps coming at the end cannot cut the last words off.
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/context.h"
#include "app/drive_logger.h"
#include "app/exit_summary.h"
#include "app/startup.h"
#include "ecm_version.h"
#include "platform/linux/alsa_speaker.h"
#include "platform/linux/check_pacer.h"
#include "platform/linux/clock.h"
#include "platform/linux/drive_options.h"
#include "platform/linux/files.h"
#include "platform/linux/headless.h"
#include "platform/linux/serial_port.h"
#include "platform/linux/stop_signal.h"
#include "platform/linux/terminal.h"
#include "platform/linux/whole_write.h"
#include "screen/display_text.h"

namespace {

constexpr const char* kUsage =
    "Usage: ecmlink [-h | --help | --version]\n"
    "       ecmlink --log-drives DIR [--end-silence SECONDS]\n"
    "\n"
    "ecmlink monitors and logs the data stream of the engine control module of\n"
    "1986-89 GM cars with tuned-port injection (the '165 ECM) over the one-wire\n"
    "ALDL link at 8192 baud, shows it on numbered 80x25 pages, and writes one CSV\n"
    "row per good packet while logging is on. Without options it calibrates its\n"
    "timing for two seconds, then asks for the log file name and shows the\n"
    "link-test screen.\n"
    "\n"
    "Environment:\n"
    "  ECM_PORT     the serial device of the link (default /dev/ttyS0)\n"
    "\n"
    "Files, in the working directory:\n"
    "  ecmdata.csv  read at start-up: names of the raw bytes and flag bits\n"
    "  ECMLOG.CSV   the data log, or the name typed at the prompt; an old file of\n"
    "               that name is replaced, and it is locked while ecmlink runs\n"
    "  dump.txt     written by the memory dump (key D on page 5)\n"
    "\n"
    "Keys:\n"
    "  link-test screen   1 polls once, 2 goes on to the pages\n"
    "  pages              1-8 a page, L logging on or off, D the memory dump\n"
    "                     (page 5); Q quits anywhere\n"
    "\n"
    "Options:\n"
    "  -h, --help   print this and exit\n"
    "  --version    print the version and exit\n"
    "  --log-drives DIR\n"
    "               log every drive by itself, with no terminal, prompt or keys:\n"
    "               one file per drive in DIR, named by its start\n"
    "               (2027-01-04-1932.csv; a file there is never replaced), from\n"
    "               the first good packet to --end-silence SECONDS (default 10)\n"
    "               of a silent ECM; notices go to standard error, and SIGTERM\n"
    "               ends it with the open drive complete\n"
    "\n"
    "Exit status: 0 after Q, -h or --version; 1 a file or the terminal\n"
    "failed, the message says which; 2 a wrong argument; 128+N ended by signal N\n"
    "(129 SIGHUP, 130 SIGINT or Ctrl-C, 131 SIGQUIT, 138 SIGUSR1, 140 SIGUSR2,\n"
    "142 SIGALRM, 143 SIGTERM or kill), after the same closing steps as Q.\n"
    "\n"
    "The manual: man ecmlink, or README.md in the source tree.\n";

// What the command line asks for: nothing (a run), help, the version, or a
// mistake. Nothing else is touched before this is settled.
enum class Request { Run, Help, Version, Mistake, LogDrives };

Request requestFrom(int argc, char** argv) {
    if (argc <= 1) return Request::Run;
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    if (ecm::posix::asksForDriveLogger(args)) return Request::LogDrives;
    if (argc > 2) return Request::Mistake;
    const std::string_view option = argv[1];
    if (option == "--help" || option == "-h") return Request::Help;
    if (option == "--version") return Request::Version;
    return Request::Mistake;
}

// For a run that got as far as making its log file.
void printSummary(ecm::Context& ctx) {
    using ecm::escapedForReport;
    const std::string summary = ecm::exitSummary(
        ctx, escapedForReport(ctx.platform.files.fullPath(ctx.state.logFileName)),
        escapedForReport(ctx.platform.files.fullPath(std::string(ctx.settings.dumpFileName))));
    // A failure is stdout gone (EIO from a hung-up terminal, EPIPE from a closed
    // pipe): nobody is left to read it, and the exit status still tells.
    static_cast<void>(ecm::posix::writeWhole(STDOUT_FILENO, summary));
}

// File and folder names in the report may hold any byte: escaped, they cannot
// change the terminal. A failure is stderr gone; the exit status still tells.
void printErrorReport(const std::string& error) {
    const std::string report = "ecmlink: " + ecm::escapedReportLines(error) + "\n";
    static_cast<void>(ecm::posix::writeWhole(STDERR_FILENO, report));  // stderr gone: as above
}

// The headless logger: the same port, pacer, clock and files, with no
// terminal; every notice goes to standard error, a line each.
int logDrives(int argc, char** argv) {
    using namespace ecm;
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    posix::DriveOptions options;
    if (const Status parsed = posix::parseDriveOptions(args, options); !parsed) {
        printErrorReport(parsed.problem() + " (see ecmlink --help)");
        return 2;
    }
    if (const Status usable = posix::checkDriveFolder(options.folder); !usable) {
        printErrorReport(usable.problem());
        return 1;
    }
    static_cast<void>(std::setlocale(LC_CTYPE, ""));  // refused: the "C" character set stays
    posix::installStopSignals();
    posix::PosixClock clock;
    posix::PosixSerialPort port(posix::portDeviceFromEnvironment());
    // No keyboard to wait on: only the line and the stop signals end a pause.
    posix::PosixCheckPacer pacer(port, posix::kEmptyCheckWait, -1, nullptr);
    posix::PosixFileSystem files;
    posix::StopSignalKeyboard keyboard;
    posix::NoDisplay display;
    posix::NoSpeaker speaker;
    Context ctx(Platform{port, keyboard, display, clock, speaker, pacer, files});
    DriveRun run;
    run.settings = {.folder = options.folder, .endSilenceSeconds = options.endSilenceSeconds};
    run.tell = posix::tellOnStandardError;
    const RunEnd end = runDriveLogger(ctx, run);
    if (!end.quit) printErrorReport(end.error);
    return end.exitStatus;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace ecm;
    switch (requestFrom(argc, argv)) {
        case Request::Run:
            break;
        case Request::LogDrives:
            return logDrives(argc, argv);
        case Request::Help:
            return std::fputs(kUsage, stdout) >= 0 && std::fflush(stdout) == 0 ? 0 : 1;
        case Request::Version:
            return std::printf("ecmlink %s\n", kVersion) > 0 && std::fflush(stdout) == 0 ? 0 : 1;
        case Request::Mistake:
            // stderr gone: the exit status still tells.
            static_cast<void>(std::fprintf(stderr, "ecmlink: unknown argument \"%s\"\n\n%s",
                                           escapedForReport(argv[1]).c_str(), kUsage));
            return 2;
    }
    // Only the character set: numbers in the log and on the pages keep the "C"
    // locale's decimal point. Refused, the "C" character set stays.
    static_cast<void>(std::setlocale(LC_CTYPE, ""));
    posix::installStopSignals();
    posix::PosixClock clock;
    posix::PosixSerialPort port(posix::portDeviceFromEnvironment());
    // The pacer's waits tell the terminal when a key may be waiting.
    posix::KeyReadiness keys;
    posix::PosixCheckPacer pacer(port, posix::kEmptyCheckWait, 0, &keys);
    posix::PosixFileSystem files;

    std::unique_ptr<posix::CursesTerminal> terminal;
    try {
        terminal = std::make_unique<posix::CursesTerminal>(&keys);
    } catch (const std::exception& e) {
        printErrorReport(e.what());
        return 1;
    }
    posix::AlsaSpeaker speaker([&terminal] { terminal->bell(); });
    Context ctx(Platform{port, *terminal, *terminal, clock, speaker, pacer, files});

    const RunEnd end = runToEnd(ctx);
    terminal->close();  // the last screen, with the exit message, stays in view
    printSummary(ctx);
    if (!end.quit) printErrorReport(end.error);
    return end.exitStatus;
}
