#include "terminal_text.h"

#include <cstddef>

namespace ecm::ecmlog {

namespace {

// The length of the valid UTF-8 sequence at `pos` and its code point, or 0
// when none begins there: overlong forms, surrogates and a sequence cut off
// by the end of the text are invalid.
std::size_t utf8Length(std::string_view text, std::size_t pos, char32_t& codePoint) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    std::size_t length = 0;
    char32_t smallest = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, codePoint = lead & 0x1F, smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, codePoint = lead & 0x0F, smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, codePoint = lead & 0x07, smallest = 0x10000;
    } else {
        return 0;
    }
    if (pos + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto b = static_cast<unsigned char>(text[pos + i]);
        if ((b & 0xC0) != 0x80) return 0;
        codePoint = (codePoint << 6) | (b & 0x3F);
    }
    if (codePoint < smallest || codePoint > 0x10FFFF ||
        (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

// C0, DEL and C1: what a terminal takes as a command, not as text.
bool isControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

}  // namespace

std::string escapedForTerminal(std::string_view text) {
    constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t codePoint = 0;
        const std::size_t length = utf8Length(text, pos, codePoint);
        const std::size_t taken = length == 0 ? 1 : length;
        if (length == 0 || isControl(codePoint)) {
            // A C1 control is two bytes in UTF-8; both are shown.
            for (std::size_t i = 0; i < taken; ++i) {
                const auto b = static_cast<unsigned char>(text[pos + i]);
                out += "\\x";
                out += kDigits[b >> 4];
                out += kDigits[b & 0xF];
            }
        } else if (codePoint == U'\\') {
            out += "\\\\";
        } else {
            out.append(text.substr(pos, length));
        }
        pos += taken;
    }
    return out;
}

}  // namespace ecm::ecmlog
