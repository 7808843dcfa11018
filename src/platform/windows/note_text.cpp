/*
 * Picks notes greedily in order, keeping each one that still fits with those already kept.
 */
#include "platform/windows/note_text.h"

#include <utility>

#include "screen/display_text.h"

namespace ecm::windows {

namespace {

constexpr std::string_view kNoteSeparator = "; ";

}  // namespace

std::string notesForRows(const std::vector<std::string>& notes, std::size_t width,
                         std::size_t rows) {
    std::string joined;
    for (const std::string& note : notes) {
        if (note.empty()) continue;
        std::string longer = joined;
        if (!longer.empty()) longer += kNoteSeparator;
        longer += note;
        // A misfit does not end the loop: at width 80, one row, lengths 50, 40, 20 keep 50 and 20.
        if (wrapAtWords(longer, width, "").size() <= rows) joined = std::move(longer);
    }
    return joined;
}

}  // namespace ecm::windows
