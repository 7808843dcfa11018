/*
 * Builds the help texts of the log commands and finds the one an argument list asks for. Each text
 * is a function that joins its own literals with the fuel options and exit statuses several
 * commands share, so a wording changed there changes in every help that uses it. commandHelps
 * pairs the command names with these functions, and helpAskedFor searches that table. main calls
 * helpAskedFor before it parses any command, so a request for help is answered even when other
 * arguments are wrong or missing.
 */
#include "cli/help_text.h"

#include <algorithm>

#include "follow/follow_options.h"
#include "image/image_command.h"

namespace ecm::ecmlog {

namespace {

// The fuel correction's options, the same for every command that shows it.
const char* const kFuelOptions =
    "  --count RULE       count the rows RULE would leave out too: open-loop, purge,\n"
    "                     not-learning or cold (repeatable)\n"
    "  --settle SECONDS   how long a row must have been in its learn cell before it\n"
    "                     counts, 0 to 600 (2)\n"
    "  --rpm-edges LIST   the correction grid's engine-speed edges, e.g. 1200,2000\n"
    "                     (every 400 rpm to 6000)\n"
    "  --maf-edges LIST   its air-flow edges (every 8 g/s to 120)\n";

// Ends in a newline, so that report's help can add a sentence of its own after it.
const char* const kOneLogExits =
    "Exit status: 0 done, 1 the log could not be read or the output not written,\n"
    "2 a usage error.\n";

}  // namespace

// The first literal is made a std::string because two character pointers cannot be added; from
// there on each + joins to a string. The literal ends in a newline, so the shared fuel options
// carry on the same list.
std::string summaryHelpText() {
    return std::string(
               "Usage: ecmlog summary LOG... [--since DATE] [--until DATE] [--all-samples] [FUEL]\n"
               "       ecmlog summary --help\n"
               "Prints what a drive's log holds: when and how long, rows, logging periods,\n"
               "the packet rate and longest gap, min/mean/max of every derived value, the\n"
               "flag bits that were set (trouble codes among them), and the fuel-trim table\n"
               "of warm closed-loop rows. Of several logs (or a folder of them, in the order\n"
               "the drives started), each one's, then one table over all of them.\n"
               "\n"
               "Options:\n"
               "  --all-samples      the fuel-trim table and the correction count every row,\n"
               "                     open loop and warm-up too\n"
               "  --since DATE       only the logs whose first line is dated DATE\n"
               "                     (YYYY-MM-DD) or later\n"
               "  --until DATE       only the logs dated DATE or earlier\n") +
           kFuelOptions +
           "  -h, --help         this help\n"
           "\n"
           "Examples:\n"
           "  ecmlog summary ECMLOG.CSV\n"
           "  ecmlog summary logs/*.csv --since 2026-05-01 --until 2026-06-30\n"
           "  ecmlog summary ECMLOG.CSV --count purge --settle 0\n"
           "\n" +
           kOneLogExits;
}

// Leaves kFuelOptions out: csvCommand works out no fuel correction, so those rules would change
// nothing in its rows.
std::string csvHelpText() {
    return std::string(
               "Usage: ecmlog csv LOG [-o OUT.csv|-]\n"
               "       ecmlog csv --help\n"
               "Writes the log as a tidy CSV: one heading row, a clock-time and a block\n"
               "column in front, fields trimmed, flag bits on the row of their own packet.\n"
               "\n"
               "Options:\n"
               "  -o, --output FILE  the CSV to write (without -o, or with -o -, standard\n"
               "                     output; a file named - is -o ./-)\n"
               "  -h, --help         this help\n"
               "\n"
               "Examples:\n"
               "  ecmlog csv ECMLOG.CSV -o drive.csv\n"
               "  ecmlog csv ECMLOG.CSV | head\n"
               "\n") +
           kOneLogExits;
}

// The last sentence follows the check in run, which refuses a report with status 1 while
// assets::kChartScript is empty. If that check or its status changes, this text must too.
std::string reportHelpText() {
    return std::string(
               "Usage: ecmlog report LOG... -o OUT.html|- [--since DATE] [--until DATE] [FUEL]\n"
               "       ecmlog report --help\n"
               "Writes one self-contained HTML page: time charts with a shared zoom and\n"
               "cursor, events marked on them, the fuel-trim table, a scatter plot, a\n"
               "histogram and the summary. Of several logs (or a folder), one page of them\n"
               "all, each drive's charts to choose and one fuel-trim table over every drive.\n"
               "\n"
               "Options:\n"
               "  -o, --output FILE  the page to write (-o -: standard output); needed\n"
               "  --since DATE       only the logs dated DATE (YYYY-MM-DD) or later\n"
               "  --until DATE       only the logs dated DATE or earlier\n") +
           kFuelOptions +
           "  -h, --help         this help\n"
           "\n"
           "Examples:\n"
           "  ecmlog report ECMLOG.CSV -o drive.html\n"
           "  ecmlog report logs/*.csv --since 2026-05-01 -o season.html\n"
           "\n" +
           kOneLogExits + "A build made without npm has no report; it says so and exits with 1.\n";
}

// The choice told here is made in compareCommand: an empty outputPath gives the text, any other
// the page.
std::string compareHelpText() {
    return std::string(
               "Usage: ecmlog compare BEFORE AFTER [-o OUT.html|-] [FUEL]\n"
               "       ecmlog compare --help\n"
               "Prints the fuel correction of two drives cell by cell: each one's figure,\n"
               "the change and its standard error (\"significant\" past twice that), each\n"
               "drive's PROM ID, and the cells whose learning was reset.\n"
               "\n"
               "Options:\n"
               "  -o, --output FILE  the same as a small HTML page (-o -: standard output)\n") +
           kFuelOptions +
           "  -h, --help         this help\n"
           "\n"
           "Examples:\n"
           "  ecmlog compare before.csv after.csv\n"
           "  ecmlog compare before.csv after.csv -o change.html\n"
           "\n" +
           kOneLogExits;
}

std::string cardHelpText() {
    return std::string(
               "Usage: ecmlog card LOG [FUEL]\n"
               "       ecmlog card --help\n"
               "Prints the drive in 80 columns for a forum post: PROM ID, warm closed-loop\n"
               "time, the learn-cell correction and its verdict, the oxygen sensor's cross\n"
               "counts, the warm idle, power enrichment, malfunction bits and lost packets.\n"
               "\n"
               "Options:\n") +
           kFuelOptions +
           "  -h, --help         this help\n"
           "\n"
           "Examples:\n"
           "  ecmlog card ECMLOG.CSV\n"
           "  ecmlog card ECMLOG.CSV --settle 0\n"
           "\n" +
           kOneLogExits;
}

// Built at the first call and kept until the program ends, so the returned reference stays valid.
// The entries hold functions, not finished texts, so a search builds no help but the one printed.
// A command without an entry here gets nothing from helpAskedFor, and main goes on to parse its -h
// as an ordinary argument.
const std::vector<CommandHelp>& commandHelps() {
    static const std::vector<CommandHelp> helps = {
        {"summary", summaryHelpText}, {"csv", csvHelpText},   {"report", reportHelpText},
        {"compare", compareHelpText}, {"card", cardHelpText}, {"image", imageHelpText},
        {"follow", followHelpText},
    };
    return helps;
}

// Takes the words after the program's name, the command first. For example csv drive.csv --help
// gives csv's text, while csv drive.csv, or --help alone, gives nullopt and main carries on.
std::optional<std::string> helpAskedFor(const std::vector<std::string>& args) {
    // A command and a help flag make two words at least; this also keeps args[0] and args.begin()
    // + 1 below within the list.
    if (args.size() < 2) return std::nullopt;
    const auto& helps = commandHelps();
    const auto command = std::find_if(
        helps.begin(), helps.end(), [&](const CommandHelp& help) { return args[0] == help.name; });
    if (command == helps.end()) return std::nullopt;
    // The flag counts at any place after the command, so it need not come straight behind it.
    const bool asked = std::any_of(args.begin() + 1, args.end(), [](const std::string& arg) {
        return arg == "-h" || arg == "--help";
    });
    if (!asked) return std::nullopt;
    return command->text();
}

}  // namespace ecm::ecmlog
