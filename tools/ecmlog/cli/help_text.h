// Each command's own help, for `ecmlog COMMAND --help`: its usage, options,
// examples and exit statuses, one function a command and one table naming
// them all, so a new command adds a row. Pure: arguments in, text out.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ecm::ecmlog {

std::string summaryHelpText();
std::string csvHelpText();
std::string reportHelpText();
std::string compareHelpText();
std::string cardHelpText();

struct CommandHelp {
    const char* name;
    std::string (*text)();
};

// Every command with a help of its own, in the order the usage lists them.
const std::vector<CommandHelp>& commandHelps();

// The help of the command `args` (the arguments after "ecmlog") name, when
// -h or --help follows it anywhere; none otherwise.
std::optional<std::string> helpAskedFor(const std::vector<std::string>& args);

}  // namespace ecm::ecmlog
