/*
 * Turns the argument list into a Command, or into the Failure of the first usage error met.
 * parseCommand settles the command's kind first, because the helpers below judge by it whether an
 * option is allowed. It then walks the arguments with one index, which takeArgument passes by
 * reference to the helper that fits; a helper that takes a value leaves the index on that value.
 * What can only be known at the end, such as a log that was never named, is checked by complete().
 * No file is opened here: names and dates are judged as text.
 */
#include "cli/options.h"

#include <cstdlib>

namespace ecm::ecmlog {

// The --count names are written again in countRows and in takeFuelOption's message, and the
// default grid is spelled out as text, not taken from defaultGridEdges(), so a change to either
// must be made here by hand too.
std::string usageText() {
    return "Usage: ecmlog summary LOG [--all-samples]\n"
           "       ecmlog summary LOG... [--since DATE] [--until DATE] [--all-samples] [FUEL]\n"
           "       ecmlog csv LOG [-o OUT.csv|-]\n"
           "       ecmlog report LOG... -o OUT.html|- [--since DATE] [--until DATE] [FUEL]\n"
           "       ecmlog compare BEFORE AFTER [-o OUT.html|-] [FUEL]\n"
           "       ecmlog card LOG [FUEL]\n"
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
           "           overlaid on time from each one's start;\n"
           "  compare  prints the fuel correction of two drives cell by cell: the change,\n"
           "           whether it is more than twice its standard error, each one's PROM ID,\n"
           "           and cells whose learning was reset (-o: the same as a page);\n"
           "  card     prints an 80-column card of the drive for a forum post.\n"
           "\n"
           "The fuel correction (summary, report, compare, card) is the fuel the ECM adds\n"
           "or takes away in each learn cell, in %, counted only where the loop is closed,\n"
           "the canister not purging, the ECM learning, the closed-loop temperature reached\n"
           "and the row 2 s in its cell. FUEL is any of:\n"
           "  --count open-loop|purge|not-learning|cold   count those rows too (repeatable)\n"
           "  --settle SECONDS   the settling time (0 counts every row at once)\n"
           "  --rpm-edges LIST, --maf-edges LIST   the grid's edges, e.g. 1200,2000,2800\n"
           "                     (default every 400 rpm to 6000, every 8 g/s to 120)\n"
           "--all-samples counts every row in both the fuel-trim table and the correction.\n"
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
    // The match is exact: case counts and no abbreviation is known. The bare word help is taken as
    // well as the two options.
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
    } else if (verb == "compare") {
        kind = CommandKind::Compare;
    } else if (verb == "card") {
        kind = CommandKind::Card;
    } else {
        // `kind` is left as it was, which in a new Command is Help, so the caller must go by the
        // result and not by the kind.
        return false;
    }
    return true;
}

// -o at args[i] and the file name after it; i is left on the name.
Status takeOutput(const std::vector<std::string>& args, std::size_t& i, Command& command) {
    // The reference stays on the option itself after i moves on, so the messages below can name it
    // as the user typed it, -o or --output.
    const std::string& arg = args[i];
    // Tested before the name is looked for, so `summary LOG -o` is told that the command takes no
    // -o, not that a name is lacking.
    if (command.kind == CommandKind::Summary || command.kind == CommandKind::Card) {
        return Failure{args[0] + " prints to the terminal; it takes no -o"};
    }
    // An empty name is refused because an empty outputPath means that no -o was given, both to the
    // test below and to complete(). A name may begin with a dash, which lets `-o -` through.
    if (i + 1 >= args.size() || args[i + 1].empty()) {
        return Failure{arg + " needs a file name"};
    }
    if (!command.outputPath.empty()) {
        return Failure{"more than one -o"};
    }
    // Steps onto the name, so that the loop in parseCommand goes on with the argument after it.
    command.outputPath = args[++i];
    return {};
}

// An argument after the command other than -o: the log, once.
Status takeLog(const std::string& arg, Command& command) {
    // A lone - is no option and passes as a log's name. A log whose name begins with a dash can be
    // given with its folder, as ./-name.
    if (arg.size() > 1 && arg[0] == '-') {
        return Failure{"unknown option \"" + arg + "\""};
    }
    // A third log is refused here; a second one that never came is noticed in complete(), when no
    // more arguments can follow.
    if (command.kind == CommandKind::Compare) {
        if (command.logPaths.size() == 2)
            return Failure{"compare takes two logs, the drive before the change and the one after"};
    } else if (!command.logPath.empty() && command.kind != CommandKind::Summary &&
               command.kind != CommandKind::Report) {
        return Failure{"more than one log given (\"" + command.logPath + "\", \"" + arg + "\")"};
    }
    // logPath keeps the first log while logPaths gathers them in the order given. Commands that
    // read a single log find the same name in both.
    if (command.logPath.empty()) command.logPath = arg;
    command.logPaths.push_back(arg);
    return {};
}

// A date as the preamble writes it: YYYY-MM-DD.
bool isDate(const std::string& text) {
    // The length is tested first, so that positions 4 and 7 exist when they are read. The fixed
    // width, with the year first and zeros filled in, also makes dates sort as text in the order
    // of time.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    // Plain comparisons with '0' and '9' depend on no locale and hold for negative char values
    // too, which isdigit() must not be given.
    for (std::size_t i = 0; i < text.size(); ++i)
        if (i != 4 && i != 7 && (text[i] < '0' || text[i] > '9')) return false;
    return true;
}

// --since or --until at args[i] and its date; i is left on the date.
Status takeDate(const std::vector<std::string>& args, std::size_t& i, Command& command) {
    const std::string& option = args[i];
    // The kind is judged before the value, so a csv command with --since hears that the option is
    // not for it, whatever follows.
    if (command.kind != CommandKind::Summary && command.kind != CommandKind::Report) {
        return Failure{option + " is for summary and report, which read several logs"};
    }
    // The bounds test must stay first, as it guards the reading of args[i + 1]. A date given again
    // replaces the earlier one, unlike a second -o, which is refused.
    if (i + 1 >= args.size() || !isDate(args[i + 1])) {
        return Failure{option + " needs a date as YYYY-MM-DD (the log's \"Date:\")"};
    }
    (option == "--since" ? command.since : command.until) = args[++i];
    return {};
}

// Whether the command shows the fuel correction, and so may take the options that shape it. Of the
// commands that read a log, csv alone does not.
bool showsCorrection(CommandKind kind) {
    return kind == CommandKind::Summary || kind == CommandKind::Report ||
           kind == CommandKind::Compare || kind == CommandKind::Card;
}

// --count's rule names, and what each switches off.
bool countRows(const std::string& what, LearnRules& rules) {
    // Each name drops one condition a row must meet and leaves the others standing, so repeats add
    // up: `--count cold --count purge` clears warm and purgeOff, while loopClosed and learning
    // still hold. An unknown name changes nothing.
    if (what == "open-loop")
        rules.loopClosed = false;
    else if (what == "purge")
        rules.purgeOff = false;
    else if (what == "not-learning")
        rules.learning = false;
    else if (what == "cold")
        rules.warm = false;
    else
        return false;
    return true;
}

// The options takeFuelOption handles. Its last branch takes whatever is not --count, --settle or
// --rpm-edges to be --maf-edges, so a name added here needs a branch of its own there, or its
// value would be read as air-flow edges.
bool isFuelOption(const std::string& arg) {
    return arg == "--count" || arg == "--settle" || arg == "--rpm-edges" || arg == "--maf-edges";
}

// A fuel-correction option at args[i] and its value; i is left on the value.
Status takeFuelOption(const std::vector<std::string>& args, std::size_t& i, Command& command) {
    const std::string& option = args[i];
    if (!showsCorrection(command.kind))
        return Failure{option +
                       " is for summary, report, compare and card, which show the fuel correction"};
    if (i + 1 >= args.size()) return Failure{option + " needs a value"};
    // Moved on before the value is judged; that does no harm, since a Failure ends the parsing and
    // i is not used again.
    const std::string& value = args[++i];
    if (option == "--count") {
        if (countRows(value, command.rules)) return {};
        return Failure{"--count is open-loop, purge, not-learning or cold, not \"" + value + "\""};
    }
    if (option == "--settle") {
        char* end = nullptr;
        const double seconds = std::strtod(value.c_str(), &end);
        // strtod stops at the first character it cannot use, so "2.5" ends at the text's end and
        // passes, while "2s" stops at the s and is refused. Empty text needs its own test, because
        // there the start is also the end. `!(seconds >= 0)` refuses NaN as well as negatives,
        // which `seconds < 0` would let by, and infinity fails the upper limit.
        if (value.empty() || end != value.c_str() + value.size() || !(seconds >= 0) ||
            seconds > 600)
            return Failure{"--settle needs seconds from 0 to 600, not \"" + value + "\""};
        command.rules.settleS = seconds;
        return {};
    }
    std::string reason;
    // A reference into command.grid, so parseEdges fills the chosen axis in place and the other
    // keeps its edges. After a Failure the half-made Command is dropped, so what the edges then
    // hold does not matter.
    std::vector<double>& edges = option == "--rpm-edges" ? command.grid.rpm : command.grid.air;
    if (!parseEdges(value, edges, reason)) return Failure{option + " " + value + ": " + reason};
    return {};
}

// --all-samples: every row, in both the fuel-trim table and the correction.
Status takeAllSamples(Command& command) {
    if (command.kind != CommandKind::Summary)
        return Failure{"--all-samples is for summary; the report has a switch of its own"};
    // This flag opens the fuel-trim table; the rules below open the correction. Both must be set
    // for the two to count the same rows.
    command.allSamples = true;
    // The rules are replaced as a whole, so the order of options matters: `--settle 5
    // --all-samples` ends with 0 s, `--all-samples --settle 5` with 5 s.
    command.rules = {
        .loopClosed = false, .purgeOff = false, .learning = false, .warm = false, .settleS = 0};
    return {};
}

// The argument at args[i] (and its value: i is left on it).
Status takeArgument(const std::vector<std::string>& args, std::size_t& i, Command& command) {
    // The known options are tried first, because takeLog, the last resort, calls anything longer
    // than a lone dash that begins with one an unknown option.
    if (args[i] == "--all-samples") return takeAllSamples(command);
    if (isFuelOption(args[i])) return takeFuelOption(args, i, command);
    if (args[i] == "-o" || args[i] == "--output") return takeOutput(args, i, command);
    if (args[i] == "--since" || args[i] == "--until") return takeDate(args, i, command);
    return takeLog(args[i], command);
}

// What a command needs once every argument is read.
Status complete(const std::string& verb, const Command& command) {
    if (command.logPath.empty()) return Failure{verb + " needs the log to read"};
    // takeLog lets no third log in and the line above has refused none at all, so this is met when
    // just one was given.
    if (command.kind == CommandKind::Compare && command.logPaths.size() != 2)
        return Failure{"compare needs two logs: the drive before the change and the one after"};
    // Csv may go without -o and then writes to standard output; a report has to name its page, or
    // say `-o -`.
    if (command.kind == CommandKind::Report && command.outputPath.empty())
        return Failure{"report needs -o FILE.html, the page to write"};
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
    // These two return before the other arguments are looked at, so they need no log, and whatever
    // follows them is no error.
    if (command.kind == CommandKind::Help || command.kind == CommandKind::Version) return command;
    // Starts past the command. For {"csv", "a.csv", "-o", "b.csv"} i is 1 for the log and 2 for
    // -o; takeOutput moves it to 3, and the loop's step to 4 ends it.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const Status taken = takeArgument(args, i, command);
        if (!taken) return taken.failure();
    }
    // Asked after the loop, since logs and options may come in any order.
    if (Status done = complete(verb, command); !done) return done.failure();
    return command;
}

}  // namespace ecm::ecmlog
