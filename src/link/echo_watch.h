// How a frame ended, told by what the line brings after it. A reply read as
// exactly its expected bytes can still be shifted by an extra byte inside it,
// and a shifted frame may check out by chance; the byte it pushed out then
// trails it, ahead of the next request's echo or, where the echo of a request
// cuts into a reply on its way, between that echo and the next reply. So a
// frame is trusted only when the next request's echo and then the next
// reply's header follow it with nothing between, or the line stays quiet.
// The echo is searched for in what comes back, and so is the header once the
// ECM's own is known (ReplyHeader); until then the bytes right after the echo
// are taken as the header, whatever they are. A byte passed over ahead of the
// echo belongs to the frame before; so does one between the echo and the
// header, once the header or silence has come after it. Bytes after the echo
// that never reach the header are this reply's, a header broken on the line.
// An ECM (or an adapter) that sends the same few bytes after every reply has
// them learned as its replies' tail (ReplyTail): they are drained with the
// frame, and only bytes beyond them void it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "link/link_io.h"

namespace ecm {

enum class LineAfterFrame {
    NotSeen,        // nothing has come yet that tells
    Clean,          // the echo and the header came first, or as much of them as came
    BytesFollowed,  // at least one byte that is no part of them came first
};

// The echo of the request in flight and the reply header after it, as far as
// they have come back, and the bytes passed over on the way.
struct EchoWatch {
    std::array<std::uint8_t, 6> echo{};
    std::size_t echoLength = 0;  // 0: no request in flight, any byte follows the frame
    std::array<std::uint8_t, 3> header{};
    std::size_t headerLength = 0;
    bool echoWhole = false;
    bool headerByPlace = false;            // the header is not searched for: it is what comes
    std::size_t matched = 0;               // bytes of the echo, then of the header, in place
    std::vector<std::uint8_t> passedOver;  // bytes that were neither, in order
    std::size_t passedOverBeforeEcho = 0;  // of them, the ones ahead of the whole echo
    LineAfterFrame lineAfterFrame = LineAfterFrame::NotSeen;
    // Once the line has told: how many of the bytes passed over, from the
    // first, followed the frame before, and whether that could be seen at all
    // (a header taken by its place hides a byte between the echo and it).
    std::size_t followedFrame = 0;
    bool followedFrameSeen = true;
};

// The most bytes a reply's tail may hold.
inline constexpr std::size_t kLongestReplyTail = 2;

// What this ECM, or the adapter on its line, sends after every reply of one
// kind, learned from the frames that checked out: the same number of bytes
// after each of several in a row. From then on those bytes are the reply's
// tail, drained with it; where they were the same bytes every time, only
// those bytes are. A frame followed by nothing, or by its tail, ended where
// it should; one followed by anything more is void, as on a line without a
// tail, so a byte an inserted one pushed out still costs its frame. A tail
// not seen after many frames in a row is forgotten and learned again.
struct ReplyTail {
    std::array<std::uint8_t, kLongestReplyTail> bytes{};
    std::size_t length = 0;
    bool known = false;
    bool steady = true;    // every sighting brought the same bytes
    int sightings = 0;     // frames in a row followed by `length` bytes, while learning
    int missedInARow = 0;  // once known: frames in a row followed by anything else
    // Frames in a row void for what followed them, and the fewest and the
    // most bytes that did: a line whose pattern cannot be judged says so.
    int voidInARow = 0;
    std::size_t fewestAfter = 0;
    std::size_t mostAfter = 0;
};

// The reply header of one kind of reply as this ECM sends it, learned from its
// good replies: the same bytes in several replies in a row whose checksums
// were right with nothing passed over. Until it is known the header is taken
// by its place after the echo; once known, it is searched for, so a byte
// ahead of it does not shift the reply. A header not found in many polls in
// a row is forgotten and learned again (another ECM on the same link).
struct ReplyHeader {
    std::array<std::uint8_t, 3> bytes{};
    bool known = false;
    std::array<std::uint8_t, 3> candidate{};
    int sightings = 0;     // good replies in a row that showed the candidate
    int missedInARow = 0;  // replies in a row in which the known header was not found
};

// Starts watching for the echo of `request` and then the reply header
// `header` (both empty: for a quiet line).
void startEchoWatch(EchoWatch& watch, std::span<const std::uint8_t> request,
                    std::span<const std::uint8_t> header);
// The same for a reply whose header is searched for once `known` is, and
// until then taken by its place right after the echo.
void startReplyWatch(EchoWatch& watch, std::span<const std::uint8_t> request,
                     const ReplyHeader& known);
// Takes one received byte; true once the echo and the header are whole.
// `watch.header` then holds the header as it came.
bool takeEchoByte(EchoWatch& watch, std::uint8_t byte);
// The line fell silent before they were whole: if nothing else came first,
// the frame before ended where it should.
void echoWaitEnded(EchoWatch& watch);
// A header taken by its place leaves open whether a byte of the frame before
// came between the echo and it: a reply that checks out shows none did, and
// any other ending counts as one that did.
void replyTakenByPlace(EchoWatch& watch, bool checkedOut);
// The search ran past the bytes it may pass over: only those ahead of the
// echo tell of the frame before; the rest are this reply, broken.
void echoSearchGivenUp(EchoWatch& watch);
// A reply read with its checksum right, with `header` as it came: when
// nothing was passed over around its echo and header, it counts towards
// learning this ECM's header.
void noteGoodReply(ReplyHeader& known, const std::array<std::uint8_t, 3>& header,
                   bool nothingPassedOver);
// A search for the known header that did not find it (given up).
void noteHeaderMissed(ReplyHeader& known);
// The bytes passed over that followed the frame before, once the line told.
std::span<const std::uint8_t> bytesAfterFrame(const EchoWatch& watch);
// Whether `after` is this ECM's learned tail.
bool isReplyTail(const ReplyTail& tail, std::span<const std::uint8_t> after);
// Nothing was passed over around the echo and the header but the frame
// before's tail, ahead of the echo.
bool onlyTailPassedOver(const EchoWatch& watch, const ReplyTail& tail);
// How a frame that checked out ended, from what followed it (`seen` false:
// what followed could not be seen, and the frame is void); counts towards
// learning the tail. Clean for nothing or the tail, else BytesFollowed.
LineAfterFrame judgeFrameEnding(ReplyTail& tail, std::span<const std::uint8_t> after, bool seen);
// Watches the line until it tells how the last frame ended, for a frame that
// is no request's reply yet (a key, a sweep, the end of the program): every
// byte that comes is taken, up to one more than the longest tail, and a few
// silent checks in a row are a quiet line.
LineAfterFrame watchLineAfterFrame(LinkIo& io, EchoWatch& watch);

}  // namespace ecm
