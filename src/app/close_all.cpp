#include "app/close_all.h"

#include "app/context.h"
#include "app/data_log.h"
#include "app/memory_dump.h"

namespace ecm {

Status closeAll(Context& ctx) {
    if (ctx.closed) return {};
    ctx.closed = true;
    // Each step runs whatever the one before it gave: a log that cannot be
    // completed must not keep the dump or the port open. The log writes the
    // last packet's row, left for the next request, before it closes. The
    // log's failure is the one told, then the dump's.
    const Status log = closeLogFile(ctx);
    const Status dump = closeAbandonedDump(ctx);
    ctx.platform.port.closePort();
    return log ? dump : log;
}

}  // namespace ecm
