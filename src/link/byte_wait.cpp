#include "link/byte_wait.h"

#include "app/context.h"
#include "app/key_command.h"

namespace ecm {

namespace {

// Checks cut short that one wait allows for each silent check of its limit:
// 200 x 64 = 12,800, more keys than any paste gives during one byte.
constexpr float kCutShortPerSilentCheck = 64;

// Counts one empty check; false when the wait has run out.
bool countEmptyCheck(const Context& ctx, CheckResult result, WaitBudget& budget) {
    if (result == CheckResult::Silence) {
        budget.silentChecks += 1;
        return budget.silentChecks < ctx.settings.waitLimit;
    }
    budget.cutShortChecks += 1;
    return budget.cutShortChecks < ctx.settings.waitLimit * kCutShortPerSilentCheck;
}

}  // namespace

CheckResult checkForByte(Context& ctx) {
    readKeyCommand(ctx);
    if (ctx.platform.port.bytesWaiting()) return CheckResult::Byte;
    return ctx.platform.pacer.afterEmptyCheck() == PauseEnd::Elapsed ? CheckResult::Silence
                                                                     : CheckResult::CutShort;
}

bool awaitByte(Context& ctx, WaitBudget& budget, bool resetOnByte, std::uint8_t& byte) {
    for (;;) {
        const CheckResult result = checkForByte(ctx);
        if (result == CheckResult::Byte) {
            if (resetOnByte) budget = WaitBudget{};
            byte = ctx.platform.port.readByte();
            return true;
        }
        if (!countEmptyCheck(ctx, result, budget)) return false;
    }
}

int awaitQuietLine(Context& ctx, int silentChecks) {
    int silentInARow = 0;
    WaitBudget budget;
    int bytesDropped = 0;
    while (silentInARow < silentChecks) {
        const CheckResult result = checkForByte(ctx);
        if (result == CheckResult::Byte) {
            ctx.platform.port.readByte();
            silentInARow = 0;
            bytesDropped += 1;
            // A line that never stops.
            if (static_cast<float>(bytesDropped) >= ctx.settings.waitLimit) break;
            continue;
        }
        if (result == CheckResult::Silence) ++silentInARow;
        if (!countEmptyCheck(ctx, result, budget)) break;
    }
    return bytesDropped;
}

void interByteDelay(const Context& ctx) {
    // An empty loop, as calibrated at start-up; with no delay set it runs no pass.
    volatile float pass = 0;
    while (pass < ctx.state.delayLoopCount) pass = pass + 1.0f;
}

}  // namespace ecm
