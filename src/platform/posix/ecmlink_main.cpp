// The entry point: builds the Linux platform, runs the program, and puts
// everything back on every way out. A quit (key Q or a termination signal)
// and an error report both unwind to here; the log file is closed complete,
// the port released and the terminal restored before anything is printed.
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "app/context.h"
#include "app/program_end.h"
#include "app/startup.h"
#include "link/memory_sweep.h"
#include "platform/posix/alsa_speaker.h"
#include "platform/posix/check_pacer.h"
#include "platform/posix/clock.h"
#include "platform/posix/files.h"
#include "platform/posix/serial_port.h"
#include "platform/posix/stop_signal.h"
#include "platform/posix/terminal.h"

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

}  // namespace

int main() {
    using namespace ecm;
    posix::installStopSignals();
    posix::PosixClock clock;
    posix::PosixSerialPort port(posix::portDeviceFromEnvironment());
    posix::PosixCheckPacer pacer(port);
    posix::PosixFileSystem files;

    std::unique_ptr<posix::CursesTerminal> terminal;
    try {
        terminal = std::make_unique<posix::CursesTerminal>();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ecmlink: %s\n", e.what());
        return 1;
    }
    posix::AlsaSpeaker speaker([&terminal] { terminal->bell(); });
    Context ctx(Platform{port, *terminal, *terminal, clock, speaker, pacer, files});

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
    terminal->close();  // the last screen, with the exit message, stays in view
    if (!quit) std::fprintf(stderr, "ecmlink: %s\n", error.c_str());
    return status;
}
