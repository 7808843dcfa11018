#include "link/byte_wait.h"

namespace ecm {

namespace {

// Checks cut short that one wait allows for each silent check of its limit:
// 200 x 64 = 12,800, more keys than any paste gives during one byte.
constexpr float kCutShortPerSilentCheck = 64;

// Counts one empty check; false when the wait has run out.
bool countEmptyCheck(const LinkIo& io, CheckResult result, WaitBudget& budget) {
    if (result == CheckResult::Silence) {
        budget.silentChecks += 1;
        return budget.silentChecks < io.waitLimit;
    }
    budget.cutShortChecks += 1;
    return budget.cutShortChecks < io.waitLimit * kCutShortPerSilentCheck;
}

}  // namespace

CheckResult checkForByte(LinkIo& io) {
    if (io.beforeCheck) io.beforeCheck();
    if (io.port.bytesWaiting()) return CheckResult::Byte;
    return io.pacer.afterEmptyCheck() == PauseEnd::Elapsed ? CheckResult::Silence
                                                           : CheckResult::CutShort;
}

bool awaitByte(LinkIo& io, WaitBudget& budget, bool resetOnByte, std::uint8_t& byte) {
    for (;;) {
        const CheckResult result = checkForByte(io);
        if (result == CheckResult::Byte) {
            if (resetOnByte) budget = WaitBudget{};
            byte = io.port.readByte();
            return true;
        }
        if (!countEmptyCheck(io, result, budget)) return false;
    }
}

int awaitQuietLine(LinkIo& io, int silentChecks, std::vector<std::uint8_t>* taken) {
    int silentInARow = 0;
    WaitBudget budget;
    int bytesDropped = 0;
    while (silentInARow < silentChecks) {
        const CheckResult result = checkForByte(io);
        if (result == CheckResult::Byte) {
            const std::uint8_t byte = io.port.readByte();
            if (taken != nullptr) taken->push_back(byte);
            silentInARow = 0;
            bytesDropped += 1;
            // A line that never stops.
            if (static_cast<float>(bytesDropped) >= io.waitLimit) break;
            continue;
        }
        if (result == CheckResult::Silence) ++silentInARow;
        if (!countEmptyCheck(io, result, budget)) break;
    }
    return bytesDropped;
}

void interByteDelay(const LinkIo& io) {
    // An empty loop, as calibrated at start-up; with no delay set it runs no pass.
    volatile float pass = 0;
    while (pass < io.delayLoopCount) pass = pass + 1.0f;
}

void sendRequest(LinkIo& io, std::span<const std::uint8_t> request, std::span<int> statuses) {
    if (io.delayLoopCount <= 0) {
        const int taken = io.port.writeBytes(request);
        for (std::size_t i = 0; i < statuses.size(); ++i)
            statuses[i] = static_cast<int>(i) < taken ? 1 : 0;
        return;
    }
    for (std::size_t i = 0; i < request.size(); ++i) {
        statuses[i] = io.port.writeByte(request[i]);
        interByteDelay(io);
    }
}

}  // namespace ecm
