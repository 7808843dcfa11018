// The rule for a log's text on the terminal: what could drive the terminal is
// written as \xNN, text in UTF-8 stays as it is, and an escape reads one way.
#include "text/terminal_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ecm::ecmlog {
namespace {

TEST(TerminalText, WritesWhatCouldDriveTheTerminalAsEscapes) {
    struct Case {
        std::string text;
        std::string shown;
    };
    const std::vector<Case> cases = {
        // Plain text and UTF-8 (two, three and four bytes) stay.
        {"Engine Speed  RPM", "Engine Speed  RPM"},
        {"Temp \xC2\xB0"
         "F \xE2\x82\xAC \xF0\x9F\x9A\x97",
         "Temp \xC2\xB0"
         "F \xE2\x82\xAC \xF0\x9F\x9A\x97"},
        // C0 controls: a title (OSC 2 ended by BEL), colours (SGR), CR, tab, a line end, NUL.
        {"a\x1B]2;owned\x07z", "a\\x1b]2;owned\\x07z"},
        {"\x1B[31mred\x1B[0m", "\\x1b[31mred\\x1b[0m"},
        {"over\rwrite\tand\nnext", "over\\x0dwrite\\x09and\\x0anext"},
        {std::string("nul\0byte", 8), "nul\\x00byte"},
        // DEL and the C1 controls, both bytes of each (CSI, the end of the range, NEL).
        {"del\x7F", "del\\x7f"},
        {"\xC2\x9B"
         "31m \xC2\x9F \xC2\x85",
         "\\xc2\\x9b31m \\xc2\\x9f \\xc2\\x85"},
        {"\xC2\xA0 stays", "\xC2\xA0 stays"},  // the first code point past C1
        // Bytes outside valid UTF-8: a lone continuation, a lead that is never
        // one, an overlong ESC, a surrogate, a sequence cut off by the end.
        {"a\xB0"
         "b",
         "a\\xb0b"},
        {"\xFF\xC0\x80", "\\xff\\xc0\\x80"},
        {"\xC1\x9B", "\\xc1\\x9b"},
        {"\xED\xA0\x80", "\\xed\\xa0\\x80"},
        {"cut \xE2\x82", "cut \\xe2\\x82"},
        // A backslash of the text is doubled, so \x1b in a name is not an escape.
        {"C:\\x1b", "C:\\\\x1b"},
    };
    for (const Case& c : cases) EXPECT_EQ(escapedForTerminal(c.text), c.shown) << c.shown;
}

}  // namespace
}  // namespace ecm::ecmlog
