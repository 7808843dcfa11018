// Result of one data-stream poll.
#pragma once

namespace ecm {

enum class LinkError {
    Good = 0,
    HeaderMissing = 1,  // an echo or reply-header byte did not arrive
    ReplyStopped = 2,   // the reply stopped before data byte 64
    BadFrame = 3,       // all bytes arrived, but the echo is not the request, the reply
                        // header is not 80 95 01, or byte 64 is not the expected checksum
};

}  // namespace ecm
