// One exchange of the ECM's data stream: the four request bytes out, then the
// echo, the reply header and the 64 data bytes in, one by one, each within the
// wait limit, and the test of the frame: the echo must be the request, the
// reply header 80 95 01 and the checksum right, or the poll is a link error.
// On the link-test screen every byte is written out as it arrived and a good
// packet sounds two tones; while running, only the checksum line is written.
// drainStrayByte drops one unsolicited byte a pass.
#pragma once

#include <array>
#include <cstdint>

#include "link/link_error.h"

namespace ecm {

struct Context;

inline constexpr std::array<std::uint8_t, 4> kDataStreamRequest{0x80, 0x56, 0x01, 0x29};

// (256 - (S mod 256)) mod 256 for the sum S of the reply header and data bytes.
std::uint8_t expectedChecksum(const std::array<std::uint8_t, 10>& header,
                              const std::array<std::uint8_t, 65>& packet);

LinkError pollDataStream(Context& ctx);
// After a failed poll the rest of its reply, or the noise that broke it, may
// still be arriving: this drops bytes until the line is quiet, so the next
// request starts in step. After a good poll it does nothing.
void awaitQuietLineAfterFailure(Context& ctx);
void drainStrayByte(Context& ctx);

}  // namespace ecm
