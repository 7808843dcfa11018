// How a frame ended, told by what the line brings after it. A reply read as
// exactly its expected bytes can still be shifted by an extra byte inside it,
// and a shifted frame may check out by chance; the byte it pushed out then
// trails it. So a frame is trusted only when the next request's echo follows
// it at once, or the line stays quiet: the echo of each request is searched
// for in what comes back, and any byte before it belongs to the frame before.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "link/link_io.h"

namespace ecm {

enum class LineAfterFrame {
    NotSeen,        // nothing has come yet that tells
    Clean,          // the echo came first, whole or until the line fell quiet, or nothing came
    BytesFollowed,  // at least one byte that is no part of the echo came first
};

// The echo of the request in flight as far as it has come back, and the bytes
// that came before it.
struct EchoWatch {
    std::array<std::uint8_t, 6> request{};
    std::size_t requestLength = 0;  // 0: no request in flight, any byte follows the frame
    std::size_t matched = 0;        // the echo's bytes in place so far
    int bytesBefore = 0;            // bytes that came before the echo
    LineAfterFrame lineAfterFrame = LineAfterFrame::NotSeen;
};

// Starts watching for the echo of `request` (empty: for a quiet line).
void startEchoWatch(EchoWatch& watch, std::span<const std::uint8_t> request);
// Takes one received byte; true once the echo is whole.
bool takeEchoByte(EchoWatch& watch, std::uint8_t byte);
// The echo did not come whole before the line fell silent: if nothing else
// came first, the frame before ended where it should.
void echoWaitEnded(EchoWatch& watch);
// Watches the line until it tells how the last frame ended, for a frame that
// is no request's reply yet (a key, a sweep, the end of the program): every
// byte that comes is taken, and a few silent checks in a row are a quiet line.
LineAfterFrame watchLineAfterFrame(LinkIo& io, EchoWatch& watch);

}  // namespace ecm
