// Any run of getch() codes with any timing through the key decoder. The input
// is read three bytes at a time: a 16-bit signed code (low byte first, so
// ERR, plain bytes and curses' KEY_ codes all occur) and the milliseconds
// since the code before. Promises: the decoder only ever gives a key that
// decodeKey gives for the same code, never a Stop; a code that follows a quiet
// gap (or comes first) is read as decodeKey reads it, Escape aside.
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"
#include "platform/linux/key_decoding.h"

namespace {

using ecm::Key;
using ecm::fuzz::require;

bool sameKey(const Key& a, const Key& b) {
    return a.kind == b.kind && a.ch == b.ch;
}

void checkAlone(int code, const Key& key) {
    require(key.kind != Key::Kind::Stop, "decodeKey never gives Stop");
    if (key.kind == Key::Kind::Char) {
        // Printable ASCII, or one byte of a UTF-8 character (curses hands them over one by one).
        const int byte = static_cast<unsigned char>(key.ch);
        require(((byte >= 0x20 && byte <= 0x7E) || byte >= 0x80) && byte == code,
                "a character key is the printable code or the UTF-8 byte itself");
    } else {
        require(key.ch == 0, "keys other than characters carry no character");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr int kEscape = 27;
    ecm::posix::KeyDecoder decoder;
    std::chrono::milliseconds now{1000};
    bool quietBefore = true;  // the first code starts afresh
    for (std::size_t at = 0; at + 3 <= size; at += 3) {
        const auto code = static_cast<std::int16_t>(data[at] | (data[at + 1] << 8));
        const std::chrono::milliseconds gap{data[at + 2]};
        now += gap;
        quietBefore = quietBefore || gap > ecm::posix::kEscapeSequenceGap;

        const Key alone = ecm::posix::decodeKey(code);
        checkAlone(code, alone);
        const Key key = decoder.decode(code, now);
        require(key.kind == Key::Kind::NoCharacter || sameKey(key, alone),
                "the decoder gives no key that the code alone does not give");
        if (quietBefore && code != kEscape) {
            require(sameKey(key, alone), "after a quiet gap a code is read on its own");
        }
        quietBefore = false;
    }
    return 0;
}
