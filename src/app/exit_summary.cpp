/*
 * Builds the closing report as one string, working from the counters and port status the run
 * leaves in its context. Once a log name exists the log and poll lines are always there; the kept
 * drive, dump and port lines each need their own condition.
 */
#include "app/exit_summary.h"

#include <cstdio>

#include "app/context.h"
#include "screen/display_text.h"

namespace ecm {

namespace {

// A whole of 0, as when the run ends before its first poll, gives 0.0 instead of a division by
// zero; 3 of 40 gives "7.5 %".
std::string percent(float part, float whole) {
    char text[32];
    const double value = whole > 0 ? 100.0 * part / whole : 0.0;
    std::snprintf(text, sizeof text, "%.1f %%", value);
    return text;
}

std::string count(long n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string exitSummary(const Context& ctx, const std::string& logPath,
                        const std::string& dumpPath) {
    const RunState& state = ctx.state;
    if (state.logFileName.empty()) return {};
    std::string text =
        "Log file: " + logPath + ", " + count(ctx.log.rowsWritten, "row", "rows") + " written\n";
    if (!state.keptDrive.empty()) {
        text += "The drive that was in " + escapedForReport(state.logFileName) + " is kept as " +
                escapedForReport(ctx.platform.files.fullPath(state.keptDrive)) + "\n";
    }
    // As a long the count prints as "40"; to_string of a floating value would give "40.000000".
    const auto polls = static_cast<long>(state.pollCount);
    text += "Polls: " + std::to_string(polls) +
            ", errors: " + std::to_string(static_cast<long>(state.errorCount)) + " (" +
            percent(state.errorCount, state.pollCount) + ")\n";
    if (ctx.dumpMade) {
        text += "Memory dump: " + dumpPath + ", " + count(ctx.dumpLines, "line", "lines") + "\n";
    }
    // A run that never reached the ECM: why, and what to do.
    const PortStatus port = ctx.platform.port.status();
    // A port that opened even once is left out here, whatever its problem now.
    if (port.opens == 0 && !port.problem.empty()) {
        text += "Serial port never opened: " + escapedForReport(port.problem) + "\n";
        if (!port.advice.empty()) text += escapedForReport(port.advice) + "\n";
    }
    return text;
}

}  // namespace ecm
