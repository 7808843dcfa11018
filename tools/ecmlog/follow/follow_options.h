// `ecmlog follow LOG [--columns NAME,NAME...] [--window MIN] [--serve [ADDR:]PORT
// [--new-token]]` (or --help) read into what the follow command needs, and
// its help text. Pure: arguments in, options or the usage error out.
#pragma once

#include <string>
#include <vector>

#include "platform/failure.h"

namespace ecm::ecmlog {

struct ServeAddress {
    std::string host = "127.0.0.1";  // loopback unless an address is given
    int port = 0;
    // Any other address than the loopback ones: the page then wants its token.
    bool needsToken() const;
};

struct FollowOptions {
    std::string logPath;
    std::vector<std::string> columns;  // empty: the defaults
    double windowSeconds = 120;
    bool serve = false;
    ServeAddress address;
    bool newToken = false;  // --new-token: the kept token is replaced
    bool help = false;      // --help: nothing else is looked at
};

Result<FollowOptions> parseFollowOptions(const std::vector<std::string>& args);
Result<ServeAddress> parseServeAddress(const std::string& text);

// The short usage, for a usage error.
std::string followUsageText();
// The whole help: usage, options, keys, examples and exit statuses.
std::string followHelpText();

}  // namespace ecm::ecmlog
