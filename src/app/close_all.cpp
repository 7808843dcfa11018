#include "app/close_all.h"

#include "app/context.h"
#include "app/data_log.h"
#include "app/last_pass.h"
#include "app/memory_dump.h"

namespace ecm {

std::string closeAll(Context& ctx) {
    if (ctx.closed) return {};
    ctx.closed = true;
    // Each step runs whatever the one before it gave: a log that cannot be
    // completed must not keep the dump or the port open. The last packet's
    // row, left for the next request, is written first.
    std::string problem = finishLastPassRow(ctx);
    const std::string closing = closeLogFile(ctx);
    if (problem.empty()) problem = closing;
    closeAbandonedDump(ctx);
    ctx.platform.port.closePort();
    return problem;
}

}  // namespace ecm
