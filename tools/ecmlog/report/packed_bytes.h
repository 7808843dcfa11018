// Bytes as a page carries them: deflated (the zlib format, which a browser's
// DecompressionStream("deflate") reads natively) and written out in base64 as
// they come, so a long column is never held whole. What the page reads back is
// exactly the bytes given.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/failure.h"
#include "text/text_output.h"

namespace ecm::ecmlog {

class PackedBytes {
  public:
    explicit PackedBytes(TextOutput& out);
    ~PackedBytes();
    PackedBytes(const PackedBytes&) = delete;
    PackedBytes& operator=(const PackedBytes&) = delete;

    void add(const void* bytes, std::size_t count);
    // The rest of the stream; a failure of the compressor ends it.
    Status finish();

  private:
    void deflateInto(int flush);
    void writeBase64(bool last);

    struct Stream;
    std::unique_ptr<Stream> stream_;
    TextOutput& out_;
    std::string packed_;  // deflated bytes not yet written in base64
    int error_ = 0;
};

// The base64 text of `bytes`, padded.
std::string base64(std::string_view bytes);

}  // namespace ecm::ecmlog
