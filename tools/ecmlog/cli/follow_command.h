// `ecmlog follow`: the loop against the real log, drawn in the terminal, or
// with --serve fed to the live page's server (which prints its address, and
// its QR code when a token is asked). Exit status 0 after Q or a signal, 1
// when the log cannot be read or the server not started, 2 a usage error.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace ecm::ecmlog {

int runFollowCommand(const std::vector<std::string>& args,
                     const std::function<void(const std::string&)>& complain);

}  // namespace ecm::ecmlog
