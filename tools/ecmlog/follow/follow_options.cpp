#include "follow/follow_options.h"

#include <charconv>

namespace ecm::ecmlog {

namespace {

bool wholeNumber(const std::string& text, int& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && error == std::errc{} && end == text.data() + text.size();
}

std::vector<std::string> namesIn(const std::string& list) {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t comma = std::min(list.find(',', start), list.size());
        if (comma > start) names.push_back(list.substr(start, comma - start));
        start = comma + 1;
    }
    return names;
}

}  // namespace

bool ServeAddress::needsToken() const {
    return !(host == "localhost" || host == "::1" || host.starts_with("127."));
}

Result<ServeAddress> parseServeAddress(const std::string& text) {
    ServeAddress address;
    std::string port = text;
    const std::size_t colon = text.rfind(':');
    if (colon != std::string::npos) {
        address.host = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (address.host.size() > 2 && address.host.front() == '[' && address.host.back() == ']')
            address.host = address.host.substr(1, address.host.size() - 2);
        if (address.host.empty())
            return Failure{"--serve " + text + ": no address before the colon"};
    }
    if (!wholeNumber(port, address.port) || address.port < 1 || address.port > 65535)
        return Failure{"--serve " + text + ": the port should be a number from 1 to 65535"};
    return address;
}

Result<FollowOptions> parseFollowOptions(const std::vector<std::string>& args) {
    FollowOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool takesValue = arg == "--columns" || arg == "--window" || arg == "--serve";
        if (takesValue && (i + 1 >= args.size() || args[i + 1].empty()))
            return Failure{arg + " needs a value"};
        if (arg == "--columns") {
            options.columns = namesIn(args[++i]);
            if (options.columns.empty()) return Failure{"--columns needs at least one name"};
        } else if (arg == "--window") {
            int minutes = 0;
            if (!wholeNumber(args[++i], minutes) || minutes < 1 || minutes > 10)
                return Failure{"--window " + args[i] + ": give whole minutes from 1 to 10"};
            options.windowSeconds = 60.0 * minutes;
        } else if (arg == "--serve") {
            Result<ServeAddress> address = parseServeAddress(args[++i]);
            if (!address) return address.failure();
            options.serve = true;
            options.address = *address;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return Failure{"unknown option \"" + arg + "\" for follow"};
        } else if (!options.logPath.empty()) {
            return Failure{"more than one log given (\"" + options.logPath + "\", \"" + arg +
                           "\")"};
        } else {
            options.logPath = arg;
        }
    }
    if (options.logPath.empty()) return Failure{"follow needs the log to follow"};
    return options;
}

std::string followUsageText() {
    return "Usage: ecmlog follow LOG [--columns NAME,NAME...] [--window MINUTES]\n"
           "                         [--serve [ADDR:]PORT]\n"
           "Draws the drive ecmlink is logging to LOG as strip charts, live.\n";
}

}  // namespace ecm::ecmlog
