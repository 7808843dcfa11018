#include "app/drive_logger.h"

#include <array>
#include <cmath>
#include <cstdint>

#include "app/context.h"
#include "app/drive_file_name.h"
#include "app/ecm_link.h"
#include "app/key_command.h"
#include "app/load_definitions.h"
#include "app/pending_pass.h"
#include "app/port_notice.h"
#include "app/program_end.h"
#include "channels/derived_values.h"
#include "channels/flag_bits.h"

namespace ecm {

namespace {

std::string secondsText(double seconds) {
    std::string text = std::to_string(seconds);
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
    return text + " s";
}

std::string rowsText(long rows) {
    return std::to_string(rows) + (rows == 1 ? " row" : " rows");
}

// The port's notice (the words row 2 of the pages shows) and its advice, each
// once when it changes, and what the port does less well once it is open.
void tellPortChanges(Context& ctx, DriveRun& run) {
    const PortStatus port = ctx.platform.port.status();
    const std::string notice = portNoticeText(port);
    if (notice != run.portTold) {
        run.portTold = notice;
        if (!notice.empty()) run.tell(notice);
        if (!notice.empty() && !port.open && !port.advice.empty()) run.tell(port.advice);
    }
    const std::string degraded = port.open ? port.degraded : "";
    if (degraded != run.degradedTold) {
        run.degradedTold = degraded;
        if (!degraded.empty()) run.tell(degraded);
    }
}

// A free name in the folder: a drive never replaces a file.
std::string freeDriveFile(Context& ctx, const DriveRun& run) {
    Clock& clock = ctx.platform.clock;
    const std::string date = clock.dateText();
    const std::string time = clock.timeText();
    for (int attempt = 0;; ++attempt) {
        const std::string name = driveFileName(date, time, attempt);
        if (name.empty()) {
            std::string problem = "no free name for a drive that began at ";
            problem.append(date).append(" ").append(time).append(" in ").append(
                run.settings.folder);
            throw FatalError(problem);
        }
        std::string path = run.settings.folder + "/" + name;
        if (ctx.platform.files.missing(path)) return path;
    }
}

// As at start-up: every channel 0 and no flag bit set, so the first row of a
// drive carries no bits of the drive before it.
void clearChannels(Context& ctx) {
    storePacketValues(ctx.channels, std::array<std::uint8_t, 65>{});
    computeDerivedValues(ctx.channels);
    decodeFlagBits(ctx.channels, ctx.flags);
}

void beginDrive(Context& ctx, DriveRun& run) {
    const std::string path = freeDriveFile(ctx, run);
    if (const Status created = createLogFile(ctx, path); !created)
        throw FatalError("cannot begin a drive: " + created.problem());
    RunState& state = ctx.state;
    // Its seconds count from its own start, as a run's count from the program's.
    state.startTime = static_cast<float>(ctx.platform.clock.now());
    ctx.log.lastRowTime = 0;
    ctx.log.rowsWritten = 0;
    clearChannels(ctx);
    writeLogHeading(ctx);
    state.loggingOn = 1;
    run.drives += 1;
    run.tell("drive began: " + ctx.platform.files.fullPath(path));
}

void endDrive(Context& ctx, DriveRun& run) {
    ctx.state.loggingOn = 0;
    if (const Status closed = closeLogFile(ctx); !closed) throw FatalError(closed.problem());
    run.tell("drive ended after " + secondsText(run.settings.endSilenceSeconds) +
             " of silence: " + ctx.platform.files.fullPath(ctx.state.logFileName) + ", " +
             rowsText(ctx.log.rowsWritten));
}

void takePollResult(Context& ctx, DriveRun& run, LinkError error) {
    RunState& state = ctx.state;
    if (error != LinkError::Good) {
        state.lastError = error;
        state.errorCount = state.errorCount + 1;
        return;
    }
    if (!ctx.log.file) beginDrive(ctx, run);
    // Held until the next request's echo shows the frame ended where it should.
    holdFrame(ctx, ctx.link.dataPacket, logRowDue(ctx));
}

}  // namespace

void startDriveLogger(Context& ctx, DriveRun& run) {
    RunState& state = ctx.state;
    state.page = 1;
    state.loggingOn = 0;
    state.startTime = static_cast<float>(ctx.platform.clock.now());
    // With no pause between request bytes the delay loop needs no measuring.
    if (ctx.settings.interByteDelay != 0) state.passesPerSecond = calibrateDelayLoop(ctx);
    state.delayLoopCount = std::floor(ctx.settings.interByteDelay * state.passesPerSecond * 0.001f);
    loadChannelDefinitions(ctx);
    clearChannels(ctx);
    run.tell("logging drives into " + ctx.platform.files.fullPath(run.settings.folder) +
             ": a drive begins with the first good packet and ends after " +
             secondsText(run.settings.endSilenceSeconds) + " of silence");
    // A port that cannot open is told and tried again, as on the pages.
    static_cast<void>(ctx.platform.port.openPort());
    ctx.platform.port.setCarrierMode(0);
    tellPortChanges(ctx, run);
    state.phase = Phase::Running;
}

void driveLoggerPass(Context& ctx, DriveRun& run) {
    readKeyCommandWithoutPresent(ctx);  // only a stop signal comes this way
    startPendingPass(ctx);
    drainStrayByte(ctx);              // a byte between the polls follows the frame before it
    awaitQuietLineAfterFailure(ctx);  // a failed poll's leftovers go first
    const LinkError error = pollEcm(ctx);
    ctx.state.pollCount = ctx.state.pollCount + 1;
    const double now = ctx.platform.clock.now();
    // Any reply header is the ECM talking: only a poll without one is silence.
    if (error != LinkError::HeaderMissing) run.lastHeard = now;
    takePollResult(ctx, run, error);
    if (ctx.log.file && run.lastHeard && now - *run.lastHeard >= run.settings.endSilenceSeconds)
        endDrive(ctx, run);
    tellPortChanges(ctx, run);
}

RunEnd runDriveLogger(Context& ctx, DriveRun& run) {
    RunEnd end;
    try {
        startDriveLogger(ctx, run);
        for (;;) driveLoggerPass(ctx, run);
    } catch (const ProgramEnd& quit) {
        end.exitStatus = quit.exitStatus;
        end.quit = true;
    } catch (const std::exception& e) {
        end.error = e.what();
    }
    const bool driveOpen = static_cast<bool>(ctx.log.file);
    end = endRun(ctx, end);
    if (driveOpen && end.quit)
        run.tell("stopped: " + ctx.platform.files.fullPath(ctx.state.logFileName) + " complete, " +
                 rowsText(ctx.log.rowsWritten));
    return end;
}

}  // namespace ecm
