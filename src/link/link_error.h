// Result of one data-stream poll.
#pragma once

namespace ecm {

enum class LinkError {
    Good = 0,
    HeaderMissing = 1,    // an echo or reply-header byte did not arrive
    ReplyStopped = 2,     // the reply stopped before data byte 64
    BadFrame = 3,         // bytes arrived, but no echo of the request with this ECM's reply
                          // header after it was found in them, or byte 64 is not the
                          // expected checksum
    BytesAfterFrame = 4,  // a frame that checked out, void: a byte followed it before the
                          // next request's echo and reply header, so it may have been read
                          // shifted
};

}  // namespace ecm
