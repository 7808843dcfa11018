// ecmlog's command line: a command (summary, csv, report, compare, card),
// the log, -o for the output file, where `-o -` is standard output, and
// --all-samples for a summary's fuel-trim table of every row; a summary or a
// report reads several logs (one fuel-trim table over all of them), picked by
// --since and --until by the date in their preamble; compare reads two. The
// fuel correction's rules (--settle, --count) and grid (--rpm-edges,
// --maf-edges) go with every command that shows it. Pure: arguments in, a
// command or a usage error out.
#pragma once

#include <string>
#include <vector>

#include "analysis/learn_correction.h"
#include "platform/failure.h"

namespace ecm::ecmlog {

enum class CommandKind { Help, Version, Summary, Csv, Report, Compare, Card };

struct Command {
    CommandKind kind = CommandKind::Help;
    std::string logPath;                // the first log
    std::vector<std::string> logPaths;  // every log, in order (summary and report: more than one)
    std::string since, until;           // YYYY-MM-DD, the drives' dates, inclusive
    std::string outputPath;             // as given; see writesToStandardOutput
    bool allSamples = false;  // summary: the fuel-trim table counts open loop and warm-up too
    LearnRules rules;         // which rows the fuel correction counts
    GridEdges grid = defaultGridEdges();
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
