#include "channels/load_definitions.h"

#include <string>

#include "app/context.h"
#include "app/program_end.h"
#include "channels/definition_file.h"

namespace ecm {

namespace {

// A path as one shell word: quoted when it holds anything a shell would split
// or expand.
std::string shellWord(const std::string& path) {
    if (path.find_first_not_of(
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+,:@") ==
        std::string::npos)
        return path;
    std::string quoted = "'";
    for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// What to do when no definition file is in the working directory: where the
// copy that ships with ecmlink is, and the one command that puts it here.
std::string missingFileAdvice(FileSystem& files, const std::string& name) {
    const std::string shipped = files.shippedCopy(name);
    const std::string rule = "\necmlink reads " + name + " from the working directory.";
    if (shipped.empty())
        return rule +
               " No shipped copy was found beside the program; the ecmlink source tree has one in "
               "data/" +
               name + ".";
    return rule + " To use the one that comes with ecmlink, copy it here:\n    cp " +
           shellWord(shipped) + " .";
}

}  // namespace

void loadChannelDefinitions(Context& ctx) {
    const std::string name(ctx.settings.definitionFileName);
    std::string content;
    std::string reason;
    if (!ctx.platform.files.readAll(name, content, reason)) {
        std::string message = "cannot read the channel definitions: " + reason;
        if (ctx.platform.files.missing(name))
            message += missingFileAdvice(ctx.platform.files, name);
        throw FatalError(message);
    }
    const DefinitionError error = parseChannelDefinitions(content, name, ctx.channels, ctx.flags);
    if (error.failed) throw FatalError(error.message);
}

}  // namespace ecm
