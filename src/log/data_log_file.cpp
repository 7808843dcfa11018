/*
 * Writes the data log through the single file held in ctx.log.file. createLogFile has to succeed
 * before a heading, row or break is written, because append needs an open file; closeLogFile lets
 * the file go. The heading and the data rows run through the same loops under the same setting,
 * writeRawAndFlagColumns, so that setting must not change while a log is open or the values would
 * no longer stand under their headings. A failed open comes back as text, while a failed write or
 * close throws FatalError.
 */
#include "log/data_log_file.h"

#include <string>

#include "app/context.h"
#include "app/program_end.h"
#include "channels/derived_values.h"
#include "screen/number_text.h"

namespace ecm {

namespace {

void append(Context& ctx, const std::string& text) {
    std::string reason;
    if (!ctx.log.file->append(text, reason)) {
        throw FatalError("cannot write the data log: " + reason);
    }
}

// A derived channel's heading is its display label without the leading blanks.
std::string derivedHeading(const Channel& channel) {
    const auto first = channel.displayLabel.find_first_not_of(' ');
    // A blank label needs its own case, since substr(npos) would throw; its column keeps its place
    // with an empty heading.
    return first == std::string::npos ? std::string() : channel.displayLabel.substr(first);
}

}  // namespace

std::string logFileNameFor(const Context& ctx, const std::string& answer) {
    return answer.empty() ? std::string(ctx.settings.defaultLogFileName) : answer;
}

// Returns an empty text on success, otherwise the reason. After a failure ctx.log.file is null and
// state.logFileName still holds the earlier name.
std::string createLogFile(Context& ctx, const std::string& answer) {
    const std::string name = logFileNameFor(ctx, answer);
    std::string reason;
    ctx.log.file = ctx.platform.files.create(name, reason);
    if (!ctx.log.file) return reason;
    ctx.state.logFileName = name;
    return {};
}

void writeLogHeading(Context& ctx) {
    Clock& clock = ctx.platform.clock;
    append(ctx, "Date:" + clock.dateText() + " Time:" + clock.timeText() + std::string(kFileLineEnd));

    std::string row = "Elapsed(s),";
    if (ctx.settings.writeRawAndFlagColumns) {
        for (int n = 1; n <= kRawChannels; ++n) row += ctx.channels[n].logHeading + ",";
        for (int i = 1; i <= kFlagBytes; ++i) {
            for (int k = 1; k <= 8; ++k) row += ctx.flags[i].bitName[k] + ",";
        }
    }
    // Runs before derivedHeading reads the labels, so the headings come from the channel table as
    // this call leaves it.
    computeDerivedValues(ctx.channels);
    for (int n = kFirstDerived; n <= kLastDerived; ++n) {
        row += derivedHeading(ctx.channels[n]);
        row += n < kLastDerived ? "," : kFileLineEnd;
    }
    append(ctx, row);
}

void writeLogRow(Context& ctx) {
    if (ctx.state.loggingOn == 0) return;
    const float now = static_cast<float>(ctx.platform.clock.now());
    // The interval counts from the last row written, not from a fixed grid: with an interval of
    // 0.5 and a row at 10.0, a call at 10.4 writes nothing and one at 10.7 moves the next row to
    // 11.2 or later.
    if (now < ctx.log.lastRowTime + ctx.settings.logInterval) return;
    ctx.log.lastRowTime = now;

    std::string row = elapsedText(now - ctx.state.startTime) + ",";
    if (ctx.settings.writeRawAndFlagColumns) {
        for (int n = 1; n <= kRawChannels; ++n) {
            row += numberItem(ctx.channels[n].value, Precision::Double) + ",";
        }
        for (int i = 1; i <= kFlagBytes; ++i) {
            for (int k = 1; k <= 8; ++k) row += numberItem(ctx.flags[i].bitValue[k], Precision::Single) + ",";
        }
    }
    for (int n = kFirstDerived; n <= kLastDerived; ++n) {
        row += logValueText(ctx.channels[n].value);
        row += n < kLastDerived ? "," : kFileLineEnd;
    }
    append(ctx, row);
    ++ctx.log.rowsWritten;
}

void writeLogBreak(Context& ctx) { append(ctx, std::string(kFileLineEnd)); }

void closeLogFile(Context& ctx) {
    if (!ctx.log.file) return;
    // Taking the file out first leaves ctx.log.file null even when close fails and throws, so a
    // second call returns at once.
    std::unique_ptr<OutputFile> file = std::move(ctx.log.file);
    std::string reason;
    if (!file->close(reason)) throw FatalError("cannot complete the data log: " + reason);
}

std::string elapsedText(float seconds) {
    const std::string text = numberText(seconds, Precision::Single);
    const auto point = text.find('.');
    if (point == std::string::npos) return text.substr(1);
    // The count runs from index 1, which skips the sign column: in " 12.345" the point is at 3, so
    // five characters are taken, "12.34".
    return text.substr(1, point + 2);  // up to two digits after the point, cut, not rounded
}

std::string logValueText(double value) {
    const std::string cut = numberText(value, Precision::Double).substr(0, 9);
    const std::string digits = numberText(leadingNumber(cut), Precision::Double).substr(1, 8);
    return value < 0 ? "-" + digits : digits;
}

}  // namespace ecm
