#include "platform/windows/report_text.h"

#include "screen/display_text.h"

namespace ecm::windows {

std::string reportText(std::string_view text) {
    // The portable escape between the separators it would change: a piece
    // holds no backslash and no line end, so only what is unsafe is escaped.
    std::string out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find_first_of("\\\n", start);
        out += escapedForReport(text.substr(start, end - start));
        if (end == std::string_view::npos) return out;
        out += text[end];
        start = end + 1;
    }
}

}  // namespace ecm::windows
