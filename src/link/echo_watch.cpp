#include "link/echo_watch.h"

#include <algorithm>

#include "link/byte_wait.h"

namespace ecm {

namespace {

// Silent checks in a row (2 ms pauses, a few byte times) that show the line
// has nothing more after a frame.
constexpr int kQuietChecks = 3;

std::span<const std::uint8_t> pattern(const EchoWatch& watch) {
    return watch.echoWhole ? std::span<const std::uint8_t>(watch.header.data(), watch.headerLength)
                           : std::span<const std::uint8_t>(watch.echo.data(), watch.echoLength);
}

// The longest k such that the last k bytes of `seen` are the pattern's first k.
std::size_t longestStart(std::span<const std::uint8_t> wanted, std::span<const std::uint8_t> seen) {
    for (std::size_t k = std::min(seen.size(), wanted.size()); k > 0; --k) {
        if (std::equal(seen.end() - static_cast<std::ptrdiff_t>(k), seen.end(), wanted.begin())) {
            return k;
        }
    }
    return 0;
}

bool whole(const EchoWatch& watch) {
    return watch.echoWhole && watch.matched == watch.headerLength;
}

}  // namespace

void startEchoWatch(EchoWatch& watch, std::span<const std::uint8_t> request,
                    std::span<const std::uint8_t> header) {
    watch = EchoWatch{};
    watch.echoLength = std::min(request.size(), watch.echo.size());
    std::copy_n(request.begin(), watch.echoLength, watch.echo.begin());
    watch.headerLength = std::min(header.size(), watch.header.size());
    std::copy_n(header.begin(), watch.headerLength, watch.header.begin());
}

bool takeEchoByte(EchoWatch& watch, std::uint8_t byte) {
    const std::span<const std::uint8_t> wanted = pattern(watch);
    if (watch.matched < wanted.size() && wanted[watch.matched] == byte) {
        watch.matched += 1;
    } else {
        // What matched so far and this byte: only their end can still be the
        // pattern's start (a request may hold its own first byte again).
        std::array<std::uint8_t, 7> seen{};
        std::copy_n(wanted.begin(), watch.matched, seen.begin());
        seen[watch.matched] = byte;
        const std::span<const std::uint8_t> all(seen.data(), watch.matched + 1);
        const std::size_t kept = longestStart(wanted, all);
        watch.passedOver.insert(watch.passedOver.end(), all.begin(),
                                all.end() - static_cast<std::ptrdiff_t>(kept));
        watch.matched = kept;
        watch.lineAfterFrame = LineAfterFrame::BytesFollowed;
    }
    if (!watch.echoWhole && watch.echoLength > 0 && watch.matched == watch.echoLength) {
        watch.echoWhole = true;
        watch.matched = 0;
        watch.passedOverBeforeEcho = watch.passedOver.size();
    }
    if (watch.echoLength == 0 || !whole(watch)) return false;
    if (watch.lineAfterFrame == LineAfterFrame::NotSeen)
        watch.lineAfterFrame = LineAfterFrame::Clean;
    return true;
}

void echoWaitEnded(EchoWatch& watch) {
    if (watch.lineAfterFrame == LineAfterFrame::NotSeen)
        watch.lineAfterFrame = LineAfterFrame::Clean;
}

LineAfterFrame watchLineAfterFrame(LinkIo& io, EchoWatch& watch) {
    int silentInARow = 0;
    float cutShort = 0;
    while (watch.lineAfterFrame == LineAfterFrame::NotSeen && silentInARow < kQuietChecks) {
        const CheckResult result = checkForByte(io);
        if (result == CheckResult::Byte) {
            silentInARow = 0;
            if (takeEchoByte(watch, io.port.readByte())) break;
            continue;
        }
        if (result == CheckResult::Silence) ++silentInARow;
        // Keys or signals that keep cutting the pauses short cannot hold it.
        if (result == CheckResult::CutShort && ++cutShort > io.waitLimit) break;
    }
    echoWaitEnded(watch);
    return watch.lineAfterFrame;
}

}  // namespace ecm
