// `ecmlog follow LOG [--columns NAME,NAME...] [--window MIN] [--serve [ADDR:]PORT]`
// read into what the follow command needs. Pure: arguments in, options or
// the usage error out.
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
};

Result<FollowOptions> parseFollowOptions(const std::vector<std::string>& args);
Result<ServeAddress> parseServeAddress(const std::string& text);

std::string followUsageText();

}  // namespace ecm::ecmlog
