// The live page's token, kept between runs so a phone's address works after
// a restart or a reboot: one line of 32 hex digits in the user's state
// folder ($XDG_STATE_HOME/ecmlog/page-token, else ~/.local/state/...), mode
// 600, written whole or not at all. A file others could read, or that holds
// no token, is replaced by a new token, as --new-token asks.
#pragma once

#include <string>

#include "platform/failure.h"

namespace ecm::ecmlog {

// Where the token is kept, from the environment; empty with no home at all.
std::string keptTokenPath();

struct KeptToken {
    std::string token;
    bool made = false;  // new this run: a phone needs the new address
    std::string why;    // when made over a kept one: the reason, for the user
};

// The token kept at `path`, or a new one (kept there) when there is none,
// it is unfit, or `renew` asks for one.
Result<KeptToken> keptToken(const std::string& path, bool renew);

}  // namespace ecm::ecmlog
