// Text as the screen shows it and as reports print it. Texts are bytes; a valid
// UTF-8 sequence is one character and takes one cell, any other byte is a
// character of its own that no terminal can show, so it shows as '?'. Control
// characters show as '?' too. Pure rules, no I/O.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ecm {

// The character a cell holds for the text's next character at `pos`, which
// moves past it: the code point of a valid UTF-8 sequence, or '?' for a byte
// that begins none and for control characters (C0, DEL, C1).
char32_t nextCellCharacter(std::string_view text, std::size_t& pos);

// Characters in the text: the cells it takes on the screen.
std::size_t characterCount(std::string_view text);
// The bytes of the first `count` characters.
std::string firstCharacters(std::string_view text, std::size_t count);
// The text without its last character.
std::string withoutLastCharacter(std::string_view text);
// `text` in lines of at most `width` characters, broken at blanks; each line
// after the first starts with `indent`. A word longer than a line is cut.
std::vector<std::string> wrapAtWords(std::string_view text, std::size_t width,
                                     std::string_view indent);

bool isValidUtf8(std::string_view text);
// A code point as UTF-8.
void appendUtf8(std::string& out, char32_t codePoint);

// The text with control bytes and bytes outside valid UTF-8 written as \xNN
// (and a backslash as \\), so that a file or folder name printed to a terminal
// cannot change its colours, title or cursor.
std::string escapedForReport(std::string_view text);
// The same for a report of several lines: its own line ends stay line ends, so
// a message with advice on a second line still reads as two lines.
std::string escapedReportLines(std::string_view text);

}  // namespace ecm
