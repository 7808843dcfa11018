/*
 * Walks byte strings one character at a time and builds counting, cutting, escaping and word
 * wrapping on that walk. decodeUtf8 decides what a character is; where it finds none, the walk
 * either steps over a single byte or, in the validity check, stops, so each loop ends on malformed
 * input too. Counting, cutting and wrapping go through nextCellCharacter and so agree on widths.
 * Escaping and validation call decodeUtf8 directly, because a returned '?' would not tell a bad
 * byte from a real question mark. No state is kept between calls.
 */
#include "screen/display_text.h"

#include <algorithm>

namespace ecm {

namespace {

constexpr char32_t kUnshowable = U'?';

bool isContinuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

// The code point of the valid UTF-8 sequence at pos and its length, or 0
// bytes when none begins there (overlong forms and surrogates are invalid).
std::size_t decodeUtf8(std::string_view text, std::size_t pos, char32_t& codePoint) {
    // Needs pos < text.size(), as the byte is read unchecked. The cast keeps bytes from 0x80 up
    // positive where char is signed; the range tests below depend on it.
    const auto lead = static_cast<unsigned char>(text[pos]);
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    std::size_t length = 0;
    char32_t value = 0;
    char32_t smallest = 0;
    // C0 and C1 could only begin overlong forms, and F5 and above only values past 0x10FFFF, so no
    // branch takes them.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1F, smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0F, smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07, smallest = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is no character: its bytes then count one by one,
    // so E2 82 alone makes two.
    if (pos + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto b = static_cast<unsigned char>(text[pos + i]);
        if (!isContinuation(b)) return 0;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        value = (value << 6) | (b & 0x3F);
    }
    // The lead byte alone does not rule out all bad values: E0 80 80 gives 0, below 0x800, and F4
    // 90 80 80 gives 0x110000.
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    codePoint = value;
    return length;
}

bool isControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

}  // namespace

char32_t nextCellCharacter(std::string_view text, std::size_t& pos) {
    char32_t codePoint = 0;
    const std::size_t length = decodeUtf8(text, pos, codePoint);
    pos += length == 0 ? 1 : length;
    if (length == 0 || isControl(codePoint)) return kUnshowable;
    return codePoint;
}

std::size_t characterCount(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size(); ++count) nextCellCharacter(text, pos);
    return count;
}

// A count beyond the text gives all of it, and the cut never falls inside a valid sequence.
std::string firstCharacters(std::string_view text, std::size_t count) {
    std::size_t pos = 0;
    for (std::size_t n = 0; n < count && pos < text.size(); ++n) nextCellCharacter(text, pos);
    return std::string(text.substr(0, pos));
}

std::string withoutLastCharacter(std::string_view text) {
    std::size_t pos = 0;
    std::size_t last = 0;
    while (pos < text.size()) {
        // Trails pos by one character, so at the end it marks where the last one starts; an empty
        // text leaves it at 0.
        last = pos;
        nextCellCharacter(text, pos);
    }
    return std::string(text.substr(0, last));
}

bool isValidUtf8(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t codePoint = 0;
        const std::size_t length = decodeUtf8(text, pos, codePoint);
        if (length == 0) return false;
        pos += length;
    }
    return true;
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string escapedForReport(std::string_view text) {
    constexpr char kDigits[] = "0123456789abcdef";
    auto escape = [&](std::string& out, unsigned char b) {
        out += "\\x";
        out += kDigits[b >> 4];
        out += kDigits[b & 0xF];
    };
    std::string out;
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t codePoint = 0;
        const std::size_t length = decodeUtf8(text, pos, codePoint);
        // Tested before the backslash case, whose doubling keeps the output unambiguous: a typed
        // \x1b prints as \\x1b, a real escape byte as \x1b.
        if (length == 0 || isControl(codePoint)) {
            // A C1 control is two bytes in UTF-8; both are shown.
            for (std::size_t i = 0; i < (length == 0 ? 1 : length); ++i)
                escape(out, static_cast<unsigned char>(text[pos + i]));
        } else if (codePoint == U'\\') {
            out += "\\\\";
        } else {
            out.append(text.substr(pos, length));
        }
        pos += length == 0 ? 1 : length;
    }
    return out;
}

std::string escapedReportLines(std::string_view text) {
    std::string out;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find('\n', start);
        // Only '\n' splits lines; a '\r' before it stays in the piece and prints as \x0d.
        out +=
            escapedForReport(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) return out;
        out += '\n';
        start = end + 1;
    }
}

std::vector<std::string> wrapAtWords(std::string_view text, std::size_t width,
                                     std::string_view indent) {
    // Starts with one empty line, so back() is valid and an empty text returns a single empty
    // line.
    std::vector<std::string> lines(1);
    std::size_t used = 0;      // characters on the last line
    bool wordsOnLine = false;  // beyond the indent
    const auto newLine = [&] {
        lines.emplace_back(indent);
        used = characterCount(indent);
        wordsOnLine = false;
    };
    while (!text.empty()) {
        // Without a further blank, find gives npos and min turns it into the text's end. Runs of
        // blanks produce empty words, which are skipped, so they shrink to one.
        const std::size_t blank = std::min(text.find(' '), text.size());
        std::string_view word = text.substr(0, blank);
        text.remove_prefix(std::min(blank + 1, text.size()));
        if (word.empty()) continue;
        std::size_t length = characterCount(word);
        // The 1 is the separating blank: at width 10 with 5 used, a word of 4 still fits and one
        // of 5 moves down.
        if (wordsOnLine && used + 1 + length > width) newLine();
        if (wordsOnLine) {
            lines.back() += ' ';
            used += 1;
        }
        // Longer than a whole line: as much as the line holds, then the rest.
        // (At least a character a line, so an indent as wide as the line
        // cannot hold the loop.)
        while (used + length > width && !word.empty()) {
            // With width 5 and an indent of two blanks, "abcdefgh" becomes "abcde" and "  fgh".
            const std::size_t room = width > used ? width - used : 1;
            const std::string piece = firstCharacters(word, room);
            lines.back() += piece;
            used += characterCount(piece);
            word.remove_prefix(piece.size());
            length = characterCount(word);
            if (!word.empty()) newLine();
        }
        lines.back() += word;
        used += length;
        wordsOnLine = true;
    }
    return lines;
}

}  // namespace ecm
