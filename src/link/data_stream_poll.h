// One exchange of the ECM's data stream: the four request bytes out, then the
// echo, the reply header and the 64 data bytes in, one by one, each within the
// wait limit. The echo is searched for, and so is the reply header once this
// ECM's is learned from its good replies (LinkBuffers::dataStreamHeader;
// until then the three bytes after the echo are the header), so a byte ahead
// of them does not shift the reply (it is kept in LinkBuffers::echo: it tells
// how the frame before ended); the checksum must be right, or the poll is a
// link error.
// Given a trace screen (the link-test screen), every byte is written there as
// it arrived; while monitoring there is none. takeStrayByte drops one
// unsolicited byte a pass.
#pragma once

#include <array>
#include <cstdint>

#include "link/link_buffers.h"
#include "link/link_error.h"
#include "link/link_io.h"
#include "screen/console_text.h"

namespace ecm {

inline constexpr std::array<std::uint8_t, 4> kDataStreamRequest{0x80, 0x56, 0x01, 0x29};

// (256 - (S mod 256)) mod 256 for the sum S of the reply header and data bytes.
std::uint8_t expectedChecksum(const std::array<std::uint8_t, 10>& header,
                              const std::array<std::uint8_t, 65>& packet);

// The exchange, into `link`; `trace` is null while monitoring. Bytes are
// overwritten in place as they come (see LinkBuffers).
LinkError pollDataStream(LinkIo& io, LinkBuffers& link, ConsoleText* trace);
// The same in its two halves, for a caller with work to do between them: the
// request out and its echo and the reply header in (HeaderMissing when they
// did not come, BadFrame when other bytes came instead; LinkBuffers::echo
// then tells how the frame before ended),
// then, after a good first half, the data bytes and the checksum.
LinkError requestDataStream(LinkIo& io, LinkBuffers& link, ConsoleText* trace);
LinkError readDataStreamReply(LinkIo& io, LinkBuffers& link, ConsoleText* trace);
// After a failed poll the rest of its reply, or the noise that broke it, may
// still be arriving: this drops bytes until the line is quiet, so the next
// request starts in step. After a good poll it does nothing.
void awaitQuietLineAfterFailure(LinkIo& io, const LinkBuffers& link);
// Takes one waiting byte, if there is one; false when none was waiting.
bool takeStrayByte(SerialPort& port, std::uint8_t& byte);

}  // namespace ecm
