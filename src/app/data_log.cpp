#include "app/data_log.h"

#include <string>

#include "app/context.h"
#include "app/pending_pass.h"
#include "app/program_end.h"
#include "channels/derived_values.h"
#include "log/kept_drive.h"
#include "log/log_rows.h"

namespace ecm {

namespace {

Status appendText(Context& ctx, const std::string& text) {
    if (const Status written = ctx.log.file->append(text); !written)
        return Failure{"cannot write the data log: " + written.problem(), written.code()};
    return {};
}

// Any line but a row: the row the last pass left goes first.
void append(Context& ctx, const std::string& text) {
    settlePendingPass(ctx);
    if (Status written = appendText(ctx, text); !written) throw FatalError(written.problem());
}

LogColumns logColumns(const Context& ctx) {
    return {ctx.settings.writeRawAndFlagColumns};
}

// Names tried for a kept drive before giving up: the drive's own, then with
// -2 to -99 after it.
constexpr int kKeptNameAttempts = 99;

// An old file under the log's name that holds a drive (or is no log at all)
// is given a name of its own first, one that no file has yet; a file with
// only a preamble and a heading row is left to be replaced. On failure
// nothing has changed.
Status keepLastDrive(Context& ctx, const std::string& name) {
    FileSystem& files = ctx.platform.files;
    if (files.missing(name)) return {};
    const Result<std::string> start = files.readStart(name, kDriveStartBytes);
    if (!start)
        return Failure{"cannot look for a drive to keep in " + start.problem(), start.code()};
    if (!holdsDrive(*start, start->size() < kDriveStartBytes)) return {};
    for (int attempt = 0; attempt < kKeptNameAttempts; ++attempt) {
        const std::string kept = keptDriveName(name, *start, attempt);
        const Status renamed = files.renameFile(name, kept);
        if (renamed) {
            ctx.state.keptDrive = kept;
            return {};
        }
        if (renamed.code() != kNameTaken)
            return Failure{"cannot keep the drive in " + name + ": " + renamed.problem(),
                           renamed.code()};
    }
    return Failure{"cannot keep the drive in " + name + ": every name up to " +
                   keptDriveName(name, *start, kKeptNameAttempts - 1) + " is taken"};
}

}  // namespace

std::string logFileNameFor(const Context& ctx, const std::string& answer) {
    return answer.empty() ? std::string(ctx.settings.defaultLogFileName) : answer;
}

Status createLogFile(Context& ctx, const std::string& answer) {
    const std::string name = logFileNameFor(ctx, answer);
    if (Status kept = keepLastDrive(ctx, name); !kept) return kept;
    Result<std::unique_ptr<OutputFile>> created = ctx.platform.files.create(name);
    if (!created) return created.status();
    ctx.log.file = std::move(*created);
    ctx.state.logFileName = name;
    return {};
}

void writeLogHeading(Context& ctx) {
    Clock& clock = ctx.platform.clock;
    append(ctx, logPreamble(clock.dateText(), clock.timeText()));
    computeDerivedValues(ctx.channels);
    append(ctx, logHeadingRow(ctx.channels, ctx.flags, logColumns(ctx)));
}

std::optional<float> logRowDue(Context& ctx) {
    if (ctx.state.loggingOn == 0) return std::nullopt;
    const float now = static_cast<float>(ctx.platform.clock.now());
    // Measured from the last due row, not a fixed grid: with an interval of 1 and a row at 10.0, a
    // pass at 11.3 gets a row and the next is due from 12.3.
    if (now < ctx.log.lastRowTime + ctx.settings.logInterval) return std::nullopt;
    ctx.log.lastRowTime = now;
    return now;
}

Status writeLogRow(Context& ctx, float rowTime, const FrameValues& values) {
    Status written =
        appendText(ctx, logDataRow(values, rowTime - ctx.state.startTime, logColumns(ctx)));
    if (written) ++ctx.log.rowsWritten;
    return written;
}

void writeLogBreak(Context& ctx) {
    append(ctx, logBreak());
}

Status closeLogFile(Context& ctx) {
    if (!ctx.log.file) return {};
    // The row the last pass left, then the close; the first failure is the one told.
    Status row = settlePendingRow(ctx);
    // Taken out only after the pending row has used it, and before the close, so a later call
    // finds no file even when this close fails.
    std::unique_ptr<OutputFile> file = std::move(ctx.log.file);
    const Status closed = file->close();
    if (!row) return row;
    if (!closed) return Failure{"cannot complete the data log: " + closed.problem(), closed.code()};
    return {};
}

}  // namespace ecm
