// How a frame ended, told by what the line brings after it. A reply read as
// exactly its expected bytes can still be shifted by an extra byte inside it,
// and a shifted frame may check out by chance; the byte it pushed out then
// trails it, ahead of the next request's echo or, where the echo of a request
// cuts into a reply on its way, between that echo and the next reply. So a
// frame is trusted only when the next request's echo and then the next
// reply's header follow it with nothing between, or the line stays quiet.
// The echo and the header are searched for in what comes back; every byte
// passed over belongs to the frame before.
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
    std::size_t matched = 0;               // bytes of the echo, then of the header, in place
    std::vector<std::uint8_t> passedOver;  // bytes that were neither, in order
    std::size_t passedOverBeforeEcho = 0;  // of them, the ones ahead of the whole echo
    LineAfterFrame lineAfterFrame = LineAfterFrame::NotSeen;
};

// Starts watching for the echo of `request` and then the reply header
// `header` (both empty: for a quiet line).
void startEchoWatch(EchoWatch& watch, std::span<const std::uint8_t> request,
                    std::span<const std::uint8_t> header);
// Takes one received byte; true once the echo and the header are whole.
bool takeEchoByte(EchoWatch& watch, std::uint8_t byte);
// The line fell silent before they were whole: if nothing else came first,
// the frame before ended where it should.
void echoWaitEnded(EchoWatch& watch);
// Watches the line until it tells how the last frame ended, for a frame that
// is no request's reply yet (a key, a sweep, the end of the program): every
// byte that comes is taken, and a few silent checks in a row are a quiet line.
LineAfterFrame watchLineAfterFrame(LinkIo& io, EchoWatch& watch);

}  // namespace ecm
