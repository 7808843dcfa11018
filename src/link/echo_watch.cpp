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
// Frames in a row followed by the same number of bytes that make those bytes
// the replies' tail; frames in a row without it after which it is forgotten.
constexpr int kFramesToLearnTail = 4;
constexpr int kFramesToForgetTail = 8;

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

// The line has told how the frame before ended: the first `followed` bytes
// passed over came after it (`seen` false: what came cannot be told).
void lineTold(EchoWatch& watch, std::size_t followed, bool seen = true) {
    if (watch.lineAfterFrame != LineAfterFrame::NotSeen) return;
    watch.followedFrame = followed;
    watch.followedFrameSeen = seen;
    watch.lineAfterFrame =
        followed == 0 && seen ? LineAfterFrame::Clean : LineAfterFrame::BytesFollowed;
}

// A frame void for what followed it, towards the line's notice.
void noteVoidFrame(ReplyTail& tail, std::size_t after) {
    tail.fewestAfter = tail.voidInARow == 0 ? after : std::min(tail.fewestAfter, after);
    tail.mostAfter = tail.voidInARow == 0 ? after : std::max(tail.mostAfter, after);
    tail.voidInARow += 1;
}

// Bytes after a frame, while the tail is not known: the same number after
// several frames in a row makes them the tail.
void learnTail(ReplyTail& tail, std::span<const std::uint8_t> after) {
    if (after.empty() || after.size() > kLongestReplyTail) {
        tail.sightings = 0;
        return;
    }
    const bool sameBytes = std::equal(after.begin(), after.end(), tail.bytes.begin());
    if (tail.sightings > 0 && tail.length == after.size()) {
        tail.sightings += 1;
        tail.steady = tail.steady && sameBytes;
    } else {
        tail.sightings = 1;
        tail.length = after.size();
        tail.steady = true;
        std::copy(after.begin(), after.end(), tail.bytes.begin());
    }
    if (tail.sightings >= kFramesToLearnTail) {
        tail.known = true;
        tail.missedInARow = 0;
    }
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
        // Ahead of the echo a byte followed the frame before, whatever comes
        // next; after it, only once the header or silence shows it was no
        // part of this reply. Either way the line tells once they have come.
        watch.matched = kept;
    }
    if (!watch.echoWhole && watch.echoLength > 0 && watch.matched == watch.echoLength) {
        watch.echoWhole = true;
        watch.matched = 0;
        watch.passedOverBeforeEcho = watch.passedOver.size();
    }
    if (watch.echoLength == 0 || !whole(watch)) return false;
    lineTold(watch, watch.passedOver.size());
    return true;
}

void echoWaitEnded(EchoWatch& watch) {
    lineTold(watch, watch.passedOver.size());
}

void replyTakenByPlace(EchoWatch& watch, bool checkedOut) {
    // What was passed over is all ahead of the echo.
    lineTold(watch, watch.passedOver.size(), checkedOut);
}

void echoSearchGivenUp(EchoWatch& watch) {
    lineTold(watch, bytesAheadOfEcho(watch));
}

std::span<const std::uint8_t> bytesAfterFrame(const EchoWatch& watch) {
    return std::span(watch.passedOver)
        .first(std::min(watch.followedFrame, watch.passedOver.size()));
}

bool isReplyTail(const ReplyTail& tail, std::span<const std::uint8_t> after) {
    if (!tail.known || after.size() != tail.length) return false;
    return !tail.steady || std::equal(after.begin(), after.end(), tail.bytes.begin());
}

bool onlyTailPassedOver(const EchoWatch& watch, const ReplyTail& tail) {
    if (watch.passedOver.empty()) return true;
    return watch.passedOverBeforeEcho == watch.passedOver.size() &&
           isReplyTail(tail, watch.passedOver);
}

LineAfterFrame judgeFrameEnding(ReplyTail& tail, std::span<const std::uint8_t> after, bool seen) {
    if (!seen) {
        noteVoidFrame(tail, after.size() + 1);
        return LineAfterFrame::BytesFollowed;
    }
    if (!tail.known) learnTail(tail, after);
    if (after.empty() || isReplyTail(tail, after)) {
        tail.voidInARow = 0;
        if (!after.empty()) tail.missedInARow = 0;
    } else {
        noteVoidFrame(tail, after.size());
    }
    // Nothing after a frame is no shift, but a tail that has stopped coming
    // must not go on draining a stray byte for good.
    if (tail.known && !isReplyTail(tail, after) && ++tail.missedInARow >= kFramesToForgetTail)
        tail = ReplyTail{.voidInARow = tail.voidInARow,
                         .fewestAfter = tail.fewestAfter,
                         .mostAfter = tail.mostAfter};
    return tail.voidInARow == 0 ? LineAfterFrame::Clean : LineAfterFrame::BytesFollowed;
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
    while (watch.lineAfterFrame == LineAfterFrame::NotSeen && silentInARow < kQuietChecks &&
           watch.passedOver.size() <= kLongestReplyTail) {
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
