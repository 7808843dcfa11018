// Start-up's reading of the definition file from the working directory into
// the channel and flag-bit tables. A file that is missing, unreadable or
// malformed ends the program with a report naming the file and the fault.
#pragma once

namespace ecm {

struct Context;

void loadChannelDefinitions(Context& ctx);

}  // namespace ecm
