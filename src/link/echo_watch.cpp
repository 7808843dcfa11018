#include "link/echo_watch.h"

#include <algorithm>

#include "link/byte_wait.h"

namespace ecm {

namespace {

// Silent checks in a row (2 ms pauses, a few byte times) that show the line
// has nothing more after a frame.
constexpr int kQuietChecks = 3;
// Good replies in a row with the same header that make it this ECM's.
constexpr int kRepliesToLearn = 2;
// Replies in a row without the known header after which it is learned again.
constexpr int kMissesToForget = 8;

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

// Bytes passed over ahead of the whole echo: they followed the frame before.
std::size_t bytesAheadOfEcho(const EchoWatch& watch) {
    return watch.echoWhole ? watch.passedOverBeforeEcho : watch.passedOver.size();
}

// The line has told how the frame before ended, once the header or silence
// came: any byte passed over on the way followed that frame.
void lineTold(EchoWatch& watch) {
    if (watch.lineAfterFrame != LineAfterFrame::NotSeen) return;
    watch.lineAfterFrame =
        watch.passedOver.empty() ? LineAfterFrame::Clean : LineAfterFrame::BytesFollowed;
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

void startReplyWatch(EchoWatch& watch, std::span<const std::uint8_t> request,
                     const ReplyHeader& known) {
    startEchoWatch(watch, request, known.bytes);
    watch.headerByPlace = !known.known;
}

bool takeEchoByte(EchoWatch& watch, std::uint8_t byte) {
    if (watch.echoWhole && watch.headerByPlace) {
        // Not searched for: whatever comes after the echo is the header.
        // Whether a byte came between the echo and the header cannot be seen:
        // only the reply's checksum tells (replyTakenByPlace).
        watch.header[watch.matched] = byte;
        watch.matched += 1;
        return whole(watch);
    }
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
        // Ahead of the echo a byte followed the frame before, whatever comes
        // next; after it, only once the header or silence shows it was no
        // part of this reply.
        if (!watch.echoWhole) watch.lineAfterFrame = LineAfterFrame::BytesFollowed;
    }
    if (!watch.echoWhole && watch.echoLength > 0 && watch.matched == watch.echoLength) {
        watch.echoWhole = true;
        watch.matched = 0;
        watch.passedOverBeforeEcho = watch.passedOver.size();
    }
    if (watch.echoLength == 0 || !whole(watch)) return false;
    lineTold(watch);
    return true;
}

void echoWaitEnded(EchoWatch& watch) {
    lineTold(watch);
}

void replyTakenByPlace(EchoWatch& watch, bool checkedOut) {
    if (watch.lineAfterFrame != LineAfterFrame::NotSeen) return;
    watch.lineAfterFrame = checkedOut ? LineAfterFrame::Clean : LineAfterFrame::BytesFollowed;
}

void echoSearchGivenUp(EchoWatch& watch) {
    if (watch.lineAfterFrame != LineAfterFrame::NotSeen) return;
    watch.lineAfterFrame =
        bytesAheadOfEcho(watch) == 0 ? LineAfterFrame::Clean : LineAfterFrame::BytesFollowed;
}

void noteGoodReply(ReplyHeader& known, const std::array<std::uint8_t, 3>& header,
                   bool nothingPassedOver) {
    if (!nothingPassedOver) return;
    if (known.known) {
        known.missedInARow = 0;
        return;
    }
    if (known.sightings > 0 && known.candidate == header) {
        known.sightings += 1;
    } else {
        known.candidate = header;
        known.sightings = 1;
    }
    if (known.sightings < kRepliesToLearn) return;
    known.bytes = known.candidate;
    known.known = true;
    known.missedInARow = 0;
}

void noteHeaderMissed(ReplyHeader& known) {
    if (!known.known || ++known.missedInARow < kMissesToForget) return;
    known = ReplyHeader{};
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
