/*
 * Reads the definition file whole, then parses it into the channel and flag tables; a failure in
 * either step throws FatalError.
 */
#include "channels/load_definitions.h"

#include <string>

#include "app/context.h"
#include "app/program_end.h"
#include "channels/definition_file.h"

namespace ecm {

void loadChannelDefinitions(Context& ctx) {
    const std::string name(ctx.settings.definitionFileName);
    std::string content;
    std::string reason;
    if (!ctx.platform.files.readAll(name, content, reason, ctx.settings.longestDefinitionFile)) {
        // Thrown before the parser runs, so an unreadable file never reaches the tables.
        throw FatalError("cannot read the channel definitions: " + reason);
    }
    const DefinitionError error = parseChannelDefinitions(content, name, ctx.channels, ctx.flags);
    if (error.failed) throw FatalError(error.message);
}

}  // namespace ecm
