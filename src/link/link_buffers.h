// The bytes of the last exchange with the ECM, kept for the whole run and
// overwritten in place. A poll that ends early leaves the bytes it read so far
// followed by those of an earlier poll; DataPacket is used only after a good poll.
#pragma once

#include <array>
#include <cstdint>

#include "link/echo_watch.h"
#include "link/link_error.h"

namespace ecm {

struct LinkBuffers {
    std::array<std::uint8_t, 10> responseHeader{};  // 1-9 used (7 in a poll, 9 in a memory read)
    std::array<std::uint8_t, 65> dataPacket{};      // 1-63 data bytes, 64 the checksum
    LinkError linkError = LinkError::Good;
    std::uint8_t expectedChecksum = 0;
    // The last request's echo as it came back, and what came before it: how
    // the frame before that request ended.
    EchoWatch echo;
    // The reply headers this ECM sends, learned from its good replies.
    ReplyHeader dataStreamHeader;
    ReplyHeader memoryReadHeader;
    // What this ECM, or its adapter, sends after every data-stream reply.
    ReplyTail dataStreamTail;
};

}  // namespace ecm
