#include "cli/options.h"

namespace ecm::ecmlog {

std::string usageText() {
    return "Usage: ecmlog summary LOG [--all-samples]\n"
           "       ecmlog summary LOG... [--since DATE] [--until DATE] [--all-samples]\n"
           "       ecmlog csv LOG [-o OUT.csv|-]\n"
           "       ecmlog report LOG... -o OUT.html|- [--since DATE] [--until DATE]\n"
           "       ecmlog image DUMP -o FILE|- [--fill BYTE]\n"
           "       ecmlog image --diff A B\n"
           "       ecmlog follow LOG [--columns NAME,...] [--window MIN] [--serve [ADDR:]PORT]\n"
           "       ecmlog COMMAND --help   (that command's options, examples, exit statuses)\n"
           "       ecmlog -h | --help | --version\n"
           "\n"
           "Reads a data log that ecmlink wrote (ECMLOG.CSV by default) and\n"
           "  summary  prints when and how long the drive was, rows, logging periods, the\n"
           "           packet rate and longest gap, min/mean/max of every derived value and\n"
           "           the flag bits that were set (trouble codes among them), for how long,\n"
           "           and the fuel-trim table of warm closed-loop rows (--all-samples: of\n"
           "           every row) by engine speed and air flow and by the ECM's learn cell;\n"
           "           of several logs, each one's and then one table over all of them,\n"
           "           --since and --until (YYYY-MM-DD) picking logs by their start date;\n"
           "  csv      writes a tidy CSV: one heading row, a clock-time and a block column,\n"
           "           fields trimmed, flag bits on the row of their own packet\n"
           "           (to standard output without -o);\n"
           "  report   writes one self-contained HTML page: time charts with a shared zoom\n"
           "           and cursor, events marked on them, the fuel-trim table, a scatter\n"
           "           plot and a histogram of any columns, and the summary; of several\n"
           "           logs, one page of them all: each drive's charts to choose, one\n"
           "           fuel-trim table over every drive, and one value of every drive\n"
           "           overlaid on time from each one's start.\n"
           "\n"
           "The image command reads a memory dump ecmlink wrote (dump.txt) and writes the\n"
           "ECM's memory as the 65,536-byte binary image a calibration editor opens; a\n"
           "dump with addresses missing is refused unless --fill BYTE (0-255 or 0xFF) sets\n"
           "them. --diff lists the addresses at which two dumps differ, as ranges with\n"
           "both values; its exit status is 0 the same, 1 they differ, 2 trouble.\n"
           "The follow command draws the log ecmlink is writing as strip charts, live;\n"
           "with --serve it serves the same as a page for a phone (see docs/ecmlog.md).\n"
           "A folder given to summary or report stands for every log in it, in the order\n"
           "the drives started (a board's drive logger writes one file a drive).\n"
           "\n"
           "-o -, --output -  writes the CSV or the page to standard output instead\n"
           "                  (a file named - is -o ./-).\n"
           "\n"
           "Exit status: 0 done, 1 the log could not be read or the output not written,\n"
           "2 a usage error.\n";
}

namespace {

// The command a first argument names; false for none.
bool kindFor(const std::string& verb, CommandKind& kind) {
    if (verb == "--help" || verb == "-h" || verb == "help") {
        kind = CommandKind::Help;
    } else if (verb == "--version") {
        kind = CommandKind::Version;
    } else if (verb == "summary") {
        kind = CommandKind::Summary;
    } else if (verb == "csv") {
        kind = CommandKind::Csv;
    } else if (verb == "report") {
        kind = CommandKind::Report;
    } else {
        return false;
    }
    return true;
}

// -o at args[i] and the file name after it; i is left on the name.
Status takeOutput(const std::vector<std::string>& args, std::size_t& i, Command& command) {
    const std::string& arg = args[i];
    if (command.kind == CommandKind::Summary) {
        return Failure{"summary prints to the terminal; it takes no -o"};
    }
    if (i + 1 >= args.size() || args[i + 1].empty()) {
        return Failure{arg + " needs a file name"};
    }
    if (!command.outputPath.empty()) {
        return Failure{"more than one -o"};
    }
    command.outputPath = args[++i];
    return {};
}

// An argument after the command other than -o: the log, once.
Status takeLog(const std::string& arg, Command& command) {
    if (arg.size() > 1 && arg[0] == '-') {
        return Failure{"unknown option \"" + arg + "\""};
    }
    if (!command.logPath.empty() && command.kind != CommandKind::Summary &&
        command.kind != CommandKind::Report) {
        return Failure{"more than one log given (\"" + command.logPath + "\", \"" + arg + "\")"};
    }
    if (command.logPath.empty()) command.logPath = arg;
    command.logPaths.push_back(arg);
    return {};
}

// A date as the preamble writes it: YYYY-MM-DD.
bool isDate(const std::string& text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (i != 4 && i != 7 && (text[i] < '0' || text[i] > '9')) return false;
    return true;
}

// --since or --until at args[i] and its date; i is left on the date.
Status takeDate(const std::vector<std::string>& args, std::size_t& i, Command& command) {
    const std::string& option = args[i];
    if (command.kind != CommandKind::Summary && command.kind != CommandKind::Report) {
        return Failure{option + " is for summary and report, which read several logs"};
    }
    if (i + 1 >= args.size() || !isDate(args[i + 1])) {
        return Failure{option + " needs a date as YYYY-MM-DD (the log's \"Date:\")"};
    }
    (option == "--since" ? command.since : command.until) = args[++i];
    return {};
}

}  // namespace

Result<Command> parseCommand(const std::vector<std::string>& args) {
    Command command;
    if (args.empty()) {
        return Failure{"no command given"};
    }
    const std::string& verb = args[0];
    if (!kindFor(verb, command.kind)) {
        return Failure{"unknown command \"" + verb + "\""};
    }
    if (command.kind == CommandKind::Help || command.kind == CommandKind::Version) return command;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--all-samples") {
            if (command.kind != CommandKind::Summary) {
                return Failure{"--all-samples is for summary; the report has a switch of its own"};
            }
            command.allSamples = true;
            continue;
        }
        const Status taken = args[i] == "-o" || args[i] == "--output" ? takeOutput(args, i, command)
                             : args[i] == "--since" || args[i] == "--until"
                                 ? takeDate(args, i, command)
                                 : takeLog(args[i], command);
        if (!taken) return taken.failure();
    }
    if (command.logPath.empty()) {
        return Failure{verb + " needs the log to read"};
    }
    if (command.kind == CommandKind::Report && command.outputPath.empty()) {
        return Failure{"report needs -o FILE.html, the page to write"};
    }
    return command;
}

}  // namespace ecm::ecmlog
