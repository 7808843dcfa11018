/*
 * Turns the arguments of the follow command into a checked FollowOptions, or a Failure worded for
 * the user. A request for help is answered first; otherwise one pass over the arguments hands each
 * option with its value, each switch and the log path to a helper that fills the shared options.
 * The first failure ends the pass. Rules that span several arguments are checked after it, so
 * arguments may come in any order.
 */
#include "follow/follow_options.h"

#include <algorithm>
#include <charconv>

namespace ecm::ecmlog {

namespace {

// True only if the number is the entire text: "8080x" stops at the x and fails, as do a leading
// blank or plus sign. A minus sign is accepted, so callers check the range. On failure `value` may
// still have been written.
bool wholeNumber(const std::string& text, int& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && error == std::errc{} && end == text.data() + text.size();
}

std::vector<std::string> namesIn(const std::string& list) {
    std::vector<std::string> names;
    std::size_t start = 0;
    // Empty names are dropped: "a,,b" gives a and b. Without a further comma, `comma` is
    // list.size(), so `start` ends one past it and the loop stops. Blanks around a name are kept.
    while (start <= list.size()) {
        const std::size_t comma = std::min(list.find(',', start), list.size());
        if (comma > start) names.push_back(list.substr(start, comma - start));
        start = comma + 1;
    }
    return names;
}

bool asksForHelp(const std::vector<std::string>& args) {
    return std::any_of(args.begin(), args.end(),
                       [](const std::string& arg) { return arg == "--help" || arg == "-h"; });
}

}  // namespace

bool ServeAddress::needsToken() const {
    return !(host == "localhost" || host == "::1" || host.starts_with("127."));
}

Result<ServeAddress> parseServeAddress(const std::string& text) {
    ServeAddress address;
    std::string port = text;
    // The last colon splits off the port, so "[::1]:8080" gives host "[::1]" and port "8080".
    const std::size_t colon = text.rfind(':');
    if (colon != std::string::npos) {
        address.host = text.substr(0, colon);
        port = text.substr(colon + 1);
        // Without its brackets the host can match the "::1" that needsToken() compares with.
        if (address.host.size() > 2 && address.host.front() == '[' && address.host.back() == ']')
            address.host = address.host.substr(1, address.host.size() - 2);
        // ":8080" is refused; only text with no colon at all keeps the default host.
        if (address.host.empty())
            return Failure{"--serve " + text + ": no address before the colon"};
    }
    if (!wholeNumber(port, address.port) || address.port < 1 || address.port > 65535)
        return Failure{"--serve " + text + ": the port should be a number from 1 to 65535"};
    return address;
}

namespace {

// An option that takes a value, with its value.
Status takeValue(const std::string& option, const std::string& value, FollowOptions& options) {
    if (option == "--columns") {
        options.columns = namesIn(value);
        // Reached by a value such as ",", which is not empty but names nothing.
        if (options.columns.empty()) return Failure{"--columns needs at least one name"};
    } else if (option == "--window") {
        int minutes = 0;
        if (!wholeNumber(value, minutes) || minutes < 1 || minutes > 10)
            return Failure{"--window " + value + ": give whole minutes from 1 to 10"};
        options.windowSeconds = 60.0 * minutes;
    } else {
        // Whatever takes a value and has no branch above is read as an address, so a new option of
        // that kind needs its own branch.
        Result<ServeAddress> address = parseServeAddress(value);
        if (!address) return address.failure();
        options.serve = true;
        options.address = *address;
    }
    return {};
}

// An argument that takes no value: a switch or the log.
Status takeArgument(const std::string& arg, FollowOptions& options) {
    if (arg == "--new-token") {
        options.newToken = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
        return Failure{"unknown option \"" + arg + "\" for follow"};
    } else if (!options.logPath.empty()) {
        return Failure{"more than one log given (\"" + options.logPath + "\", \"" + arg + "\")"};
    } else {
        // A lone "-" also lands here, as a log name.
        options.logPath = arg;
    }
    return {};
}

}  // namespace

Result<FollowOptions> parseFollowOptions(const std::vector<std::string>& args) {
    FollowOptions options;
    // Comes before any checking, so --help wins over errors elsewhere, even where it stands as an
    // option's value. The log path is then empty, so callers must test `help` first.
    if (asksForHelp(args)) {
        options.help = true;
        return options;
    }
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool takesValue = arg == "--columns" || arg == "--window" || arg == "--serve";
        if (takesValue && (i + 1 >= args.size() || args[i + 1].empty()))
            return Failure{arg + " needs a value"};
        // Only the branch chosen is evaluated, so `i` moves past a value only when there is one;
        // the check above keeps args[++i] in bounds.
        Status taken = takesValue ? takeValue(arg, args[++i], options) : takeArgument(arg, options);
        if (!taken) return taken.failure();
    }
    if (options.logPath.empty()) return Failure{"follow needs the log to follow"};
    if (options.newToken && !(options.serve && options.address.needsToken()))
        return Failure{
            "--new-token is for --serve on an address beyond loopback, which has a token"};
    return options;
}

std::string followUsageText() {
    return "Usage: ecmlog follow LOG [--columns NAME,NAME...] [--window MINUTES]\n"
           "                         [--serve [ADDR:]PORT [--new-token]]\n"
           "       ecmlog follow --help\n"
           "Draws the drive ecmlink is logging to LOG as strip charts, live.\n";
}

// The window's range and default are written out here by hand: they must follow the 1 to 10 in
// takeValue() and the 120 seconds in FollowOptions.
std::string followHelpText() {
    return followUsageText() +
           "\n"
           "Options:\n"
           "  --columns NAME,NAME...  the columns to chart, by the log heading's names\n"
           "                          without their unit, in any case\n"
           "  --window MINUTES        the minutes the charts show, 1 to 10 (2)\n"
           "  --serve [ADDR:]PORT     serve the drive as a page for a phone instead; on\n"
           "                          127.0.0.1 unless ADDR is given (0.0.0.0: every\n"
           "                          address), beyond loopback with a token in the address\n"
           "  --new-token             make a new token (the kept one is forgotten, and\n"
           "                          pages opened with it are refused)\n"
           "  -h, --help              this help\n"
           "\n"
           "Keys:\n"
           "  Up/Down, k/j      choose a chart (marked >)\n"
           "  Left/Right, [/]   change its column\n"
           "  a / d             add a chart below it (up to 8) / drop it\n"
           "  + / -             widen / narrow the window (30 s, 1, 2, 5, 10 min)\n"
           "  q                 quit (Ctrl-C too)\n"
           "\n"
           "Examples:\n"
           "  ecmlog follow ECMLOG.CSV\n"
           "  ecmlog follow ECMLOG.CSV --columns \"engine speed,battery voltage\"\n"
           "  ecmlog follow ECMLOG.CSV --serve 0.0.0.0:8080\n"
           "\n"
           "Exit status: 0 quit, 1 the log or the terminal could not be used (or the\n"
           "port could not be served), 2 a usage error.\n";
}

}  // namespace ecm::ecmlog
