#include "platform/windows/note_text.h"

#include <algorithm>

#include "screen/display_text.h"

namespace ecm::windows {

namespace {

constexpr std::string_view kNoteSeparator = "; ";

}  // namespace

std::string notesForRow(const std::vector<std::string>& notes, std::size_t width) {
    std::string row;
    for (const std::string& note : notes) {
        if (note.empty()) continue;
        const std::size_t added = characterCount(note) + (row.empty() ? 0 : kNoteSeparator.size());
        if (characterCount(row) + added > width) continue;
        if (!row.empty()) row += kNoteSeparator;
        row += note;
    }
    return row;
}

std::vector<std::string> wrapAtWords(std::string_view text, std::size_t width,
                                     std::string_view indent) {
    std::vector<std::string> lines(1);
    std::size_t used = 0;      // characters on the last line
    bool wordsOnLine = false;  // beyond the indent
    const auto newLine = [&] {
        lines.emplace_back(indent);
        used = characterCount(indent);
        wordsOnLine = false;
    };
    while (!text.empty()) {
        const std::size_t blank = std::min(text.find(' '), text.size());
        std::string_view word = text.substr(0, blank);
        text.remove_prefix(std::min(blank + 1, text.size()));
        if (word.empty()) continue;
        std::size_t length = characterCount(word);
        if (wordsOnLine && used + 1 + length > width) newLine();
        if (wordsOnLine) {
            lines.back() += ' ';
            used += 1;
        }
        // Longer than a whole line: as much as the line holds, then the rest.
        // (At least a character a line, so an indent as wide as the line
        // cannot hold the loop.)
        while (used + length > width && !word.empty()) {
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

}  // namespace ecm::windows
