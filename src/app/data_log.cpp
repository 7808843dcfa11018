#include "app/data_log.h"

#include <string>

#include "app/context.h"
#include "app/program_end.h"
#include "channels/derived_values.h"
#include "log/log_rows.h"

namespace ecm {

namespace {

void append(Context& ctx, const std::string& text) {
    if (const Status written = ctx.log.file->append(text); !written) {
        throw FatalError("cannot write the data log: " + written.problem());
    }
}

LogColumns logColumns(const Context& ctx) {
    return {ctx.settings.writeRawAndFlagColumns};
}

}  // namespace

std::string logFileNameFor(const Context& ctx, const std::string& answer) {
    return answer.empty() ? std::string(ctx.settings.defaultLogFileName) : answer;
}

std::string createLogFile(Context& ctx, const std::string& answer) {
    const std::string name = logFileNameFor(ctx, answer);
    Result<std::unique_ptr<OutputFile>> created = ctx.platform.files.create(name);
    if (!created) return created.problem();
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
    if (now < ctx.log.lastRowTime + ctx.settings.logInterval) return std::nullopt;
    ctx.log.lastRowTime = now;
    return now;
}

void writeLogRow(Context& ctx, float rowTime) {
    append(ctx,
           logDataRow(ctx.channels, ctx.flags, rowTime - ctx.state.startTime, logColumns(ctx)));
    ++ctx.log.rowsWritten;
}

void writeLogBreak(Context& ctx) {
    append(ctx, logBreak());
}

std::string closeLogFile(Context& ctx) {
    if (!ctx.log.file) return {};
    std::unique_ptr<OutputFile> file = std::move(ctx.log.file);
    if (const Status closed = file->close(); !closed)
        return "cannot complete the data log: " + closed.problem();
    return {};
}

}  // namespace ecm
