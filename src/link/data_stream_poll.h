// One exchange of the ECM's data stream: the four request bytes out, then the
// echo, the reply header and the 64 data bytes in, one by one, each within the
// wait limit, and the checksum test. On the link-test screen every step is
// written out and a good packet sounds two tones; while running, only the
// checksum line is written. drainStrayByte drops one unsolicited byte a pass.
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
void drainStrayByte(Context& ctx);

}  // namespace ecm
