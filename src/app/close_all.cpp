#include "app/close_all.h"

#include "app/context.h"
#include "app/data_log.h"
#include "app/memory_dump.h"

namespace ecm {

std::string closeAll(Context& ctx) {
    if (ctx.closed) return {};
    ctx.closed = true;
    // Each step runs whatever the one before it gave: a log that cannot be
    // completed must not keep the dump or the port open. The log writes the
    // last packet's row, left for the next request, before it closes.
    const std::string problem = closeLogFile(ctx);
    closeAbandonedDump(ctx);
    ctx.platform.port.closePort();
    return problem;
}

}  // namespace ecm
