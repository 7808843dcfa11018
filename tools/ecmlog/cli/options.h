// ecmlog's command line: a command (summary, csv, report), the log, -o for
// the output file, where `-o -` is standard output, and --all-samples for a
// summary's fuel-trim table of every row; a summary or a report reads
// several logs (one fuel-trim table over all of them), picked by --since and
// --until by the date in their preamble. Pure: arguments in, a command or a usage error out.
#pragma once

#include <string>
#include <vector>

#include "platform/failure.h"

namespace ecm::ecmlog {

enum class CommandKind { Help, Version, Summary, Csv, Report };

struct Command {
    CommandKind kind = CommandKind::Help;
    std::string logPath;                // the first log
    std::vector<std::string> logPaths;  // every log, in order (summary and report: more than one)
    std::string since, until;           // YYYY-MM-DD, the drives' dates, inclusive
    std::string outputPath;             // as given; see writesToStandardOutput
    bool allSamples = false;  // summary: the fuel-trim table counts open loop and warm-up too
};

// No -o (csv only) or `-o -`: the output goes to standard output. A file
// named "-" is still -o ./-.
inline bool writesToStandardOutput(const Command& command) {
    return command.outputPath.empty() || command.outputPath == "-";
}

// The command, or the Failure of a usage error.
Result<Command> parseCommand(const std::vector<std::string>& args);

std::string usageText();

}  // namespace ecm::ecmlog
