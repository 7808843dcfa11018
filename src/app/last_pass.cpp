#include "app/last_pass.h"

#include "app/context.h"
#include "app/data_log.h"
#include "app/program_end.h"
#include "app/show_page.h"
#include "channels/flag_bits.h"

namespace ecm {

namespace {

// Taken before it is written: a row that fails is not tried again on the way out.
void writeLeftRow(Context& ctx) {
    PassRemainder& left = ctx.state.lastPassLeft;
    if (!left.logRowTime) return;
    const float rowTime = *left.logRowTime;
    left.logRowTime.reset();
    writeLogRow(ctx, rowTime);
}

}  // namespace

void finishLastPass(Context& ctx) {
    PassRemainder& left = ctx.state.lastPassLeft;
    writeLeftRow(ctx);
    if (left.drawPage) {
        left.drawPage = false;
        drawCurrentPage(ctx);
    }
    if (left.decodeFlagBits) {
        left.decodeFlagBits = false;
        decodeFlagBits(ctx.channels, ctx.flags);
    }
}

std::string finishLastPassRow(Context& ctx) {
    if (!ctx.log.file) return {};
    try {
        writeLeftRow(ctx);
    } catch (const FatalError& e) {
        return e.what();
    }
    return {};
}

}  // namespace ecm
