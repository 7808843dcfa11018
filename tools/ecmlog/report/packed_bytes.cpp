/*
 * Bytes given to add() pass through one zlib stream into packed_, and from there as base64 text to
 * the output. finish() comes once, after the last add(), because it ends the stream and writes the
 * padding. The first error kept in error_ makes later add() calls do nothing and comes out as the
 * Failure of finish().
 */
#include "report/packed_bytes.h"

#include <zlib.h>

#include <array>

namespace ecm::ecmlog {

namespace {

// Level 6 is zlib's own default: on a day's columns the higher levels cost
// twice the time for a page a few per cent smaller.
constexpr int kLevel = 6;
constexpr std::size_t kOutputPiece = std::size_t{64} * 1024;

constexpr std::string_view kDigits =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Whole groups of three bytes in base64; with `last`, the rest padded.
std::size_t appendBase64(std::string& text, std::string_view bytes, bool last) {
    std::size_t at = 0;
    for (; at + 3 <= bytes.size(); at += 3) {
        const auto b = [&](std::size_t k) { return static_cast<unsigned char>(bytes[at + k]); };
        // "Man" gives the six-bit values 19, 22, 5 and 46, so "TWFu".
        const unsigned group = (b(0) << 16U) | (b(1) << 8U) | b(2);
        for (const unsigned shift : {18U, 12U, 6U, 0U}) text += kDigits[(group >> shift) & 0x3FU];
    }
    if (last && at < bytes.size()) {
        // One or two bytes are left here: "M" becomes "TQ==", "Ma" becomes "TWE=".
        const std::size_t left = bytes.size() - at;
        unsigned group = static_cast<unsigned char>(bytes[at]) << 16U;
        if (left == 2) group |= static_cast<unsigned char>(bytes[at + 1]) << 8U;
        text += kDigits[(group >> 18U) & 0x3FU];
        text += kDigits[(group >> 12U) & 0x3FU];
        text += left == 2 ? kDigits[(group >> 6U) & 0x3FU] : '=';
        text += '=';
        at = bytes.size();
    }
    return at;
}

}  // namespace

struct PackedBytes::Stream {
    // Zeroed, so that deflateInit finds null allocators and uses zlib's own.
    z_stream z{};
    bool open = false;
};

PackedBytes::PackedBytes(TextOutput& out) : stream_(std::make_unique<Stream>()), out_(out) {
    error_ = deflateInit(&stream_->z, kLevel);
    stream_->open = error_ == Z_OK;
}

PackedBytes::~PackedBytes() {
    if (stream_->open) static_cast<void>(deflateEnd(&stream_->z));  // nothing is left to tell
}

void PackedBytes::deflateInto(int flush) {
    std::array<unsigned char, kOutputPiece> piece{};
    do {
        stream_->z.next_out = piece.data();
        stream_->z.avail_out = static_cast<uInt>(piece.size());
        const int result = deflate(&stream_->z, flush);
        // Z_BUF_ERROR is let through: it only means that the round before filled the piece exactly
        // and nothing more was waiting.
        if (result == Z_STREAM_ERROR) {
            error_ = result;
            return;
        }
        packed_.append(reinterpret_cast<const char*>(piece.data()),
                       piece.size() - stream_->z.avail_out);
    } while (stream_->z.avail_out == 0);
}

void PackedBytes::writeBase64(bool last) {
    std::string text;
    // One or two bytes beyond the last whole group stay in packed_ for the next call, as padding
    // may stand only at the end of the text.
    const std::size_t used = appendBase64(text, packed_, last);
    packed_.erase(0, used);
    out_.write(text);
}

void PackedBytes::add(const void* bytes, std::size_t count) {
    if (error_ != Z_OK || count == 0) return;
    stream_->z.next_in = static_cast<Bytef*>(const_cast<void*>(bytes));  // zlib only reads it
    stream_->z.avail_in = static_cast<uInt>(count);
    deflateInto(Z_NO_FLUSH);
    if (packed_.size() >= kOutputPiece) writeBase64(false);
}

Status PackedBytes::finish() {
    if (error_ == Z_OK) deflateInto(Z_FINISH);
    if (error_ != Z_OK)
        return Failure{"the report's compressor failed (zlib error " + std::to_string(error_) +
                       ")"};
    writeBase64(true);
    return {};
}

std::string base64(std::string_view bytes) {
    std::string text;
    appendBase64(text, bytes, true);
    return text;
}

}  // namespace ecm::ecmlog
