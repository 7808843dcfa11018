#include "link/echo_watch.h"

#include <algorithm>

#include "link/byte_wait.h"

namespace ecm {

namespace {

// Silent checks in a row (2 ms pauses, a few byte times) that show the line
// has nothing more after a frame.
constexpr int kQuietChecks = 3;

// The longest k such that the last k bytes of `seen` are the echo's first k.
std::size_t longestEchoStart(const EchoWatch& watch, std::span<const std::uint8_t> seen) {
    for (std::size_t k = std::min(seen.size(), watch.requestLength); k > 0; --k) {
        if (std::equal(seen.end() - static_cast<std::ptrdiff_t>(k), seen.end(),
                       watch.request.begin())) {
            return k;
        }
    }
    return 0;
}

}  // namespace

void startEchoWatch(EchoWatch& watch, std::span<const std::uint8_t> request) {
    watch = EchoWatch{};
    watch.requestLength = std::min(request.size(), watch.request.size());
    std::copy_n(request.begin(), watch.requestLength, watch.request.begin());
}

bool takeEchoByte(EchoWatch& watch, std::uint8_t byte) {
    if (watch.requestLength > 0 && watch.matched < watch.requestLength &&
        watch.request[watch.matched] == byte) {
        watch.matched += 1;
    } else {
        // The echo so far and this byte: only their end can still be the
        // echo's start (a request may hold its own first byte again).
        std::array<std::uint8_t, 7> seen{};
        std::copy_n(watch.request.begin(), watch.matched, seen.begin());
        seen[watch.matched] = byte;
        const std::span<const std::uint8_t> all(seen.data(), watch.matched + 1);
        const std::size_t kept = longestEchoStart(watch, all);
        watch.bytesBefore += static_cast<int>(all.size() - kept);
        watch.matched = kept;
        watch.lineAfterFrame = LineAfterFrame::BytesFollowed;
    }
    const bool whole = watch.requestLength > 0 && watch.matched == watch.requestLength;
    if (whole && watch.lineAfterFrame == LineAfterFrame::NotSeen) {
        watch.lineAfterFrame = LineAfterFrame::Clean;
    }
    return whole;
}

void echoWaitEnded(EchoWatch& watch) {
    if (watch.lineAfterFrame == LineAfterFrame::NotSeen)
        watch.lineAfterFrame = LineAfterFrame::Clean;
}

LineAfterFrame watchLineAfterFrame(LinkIo& io, EchoWatch& watch) {
    int silentInARow = 0;
    WaitBudget budget;
    while (watch.lineAfterFrame == LineAfterFrame::NotSeen && silentInARow < kQuietChecks) {
        const CheckResult result = checkForByte(io);
        if (result == CheckResult::Byte) {
            silentInARow = 0;
            if (takeEchoByte(watch, io.port.readByte())) break;
            continue;
        }
        if (result == CheckResult::Silence) ++silentInARow;
        budget.cutShortChecks += result == CheckResult::CutShort ? 1 : 0;
        // Keys or signals that keep cutting the pauses short cannot hold it.
        if (budget.cutShortChecks > io.waitLimit) break;
    }
    echoWaitEnded(watch);
    return watch.lineAfterFrame;
}

}  // namespace ecm
