#include "app/load_definitions.h"

#include <algorithm>
#include <string>

#include "app/context.h"
#include "app/program_end.h"
#include "channels/definition_file.h"

namespace ecm {

namespace {

bool isControlByte(char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
}

// $'...' with control bytes written as \xHH, so printing the word can never
// drive the terminal, and typing it back gives the same bytes.
std::string escapedWord(const std::string& path) {
    constexpr char kHex[] = "0123456789ABCDEF";
    std::string word = "$'";
    for (char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (isControlByte(c)) {
            word += std::string("\\x") + kHex[byte >> 4] + kHex[byte & 0xF];
            continue;
        }
        if (c == '\\' || c == '\'') word += '\\';
        word += c;
    }
    return word + "'";
}

// A path as one shell word: as it is when nothing in it is special to a
// shell, otherwise quoted.
std::string shellWord(const std::string& path) {
    if (std::any_of(path.begin(), path.end(), isControlByte)) return escapedWord(path);
    if (path.find_first_not_of(
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+,:@") ==
        std::string::npos)
        return path;
    std::string word = "'";
    for (char c : path) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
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
    std::string command = files.copyHereCommand(shipped);
    if (command.empty()) command = "cp " + shellWord(shipped) + " .";
    return rule + " To use the one that comes with ecmlink, copy it here:\n    " + command;
}

}  // namespace

void loadChannelDefinitions(Context& ctx) {
    const std::string name(ctx.settings.definitionFileName);
    const Result<std::string> content =
        ctx.platform.files.readAll(name, ctx.settings.longestDefinitionFile);
    if (!content) {
        std::string message = "cannot read the channel definitions: " + content.problem();
        if (ctx.platform.files.missing(name))
            message += missingFileAdvice(ctx.platform.files, name);
        throw FatalError(message);
    }
    const Status parsed = parseChannelDefinitions(*content, name, ctx.channels, ctx.flags);
    if (!parsed) throw FatalError(parsed.problem());
}

}  // namespace ecm
