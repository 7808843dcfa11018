// Texts the app tests share: a minimal valid definition file, and a log's
// CR LF lines and comma fields as a test reads them back.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace ecm::fake {

// A minimal valid definition file: 63 records and 16 flag-byte groups, the
// first of which is data byte 1.
inline std::string definitionFile() {
    std::string text;
    for (int n = 1; n <= 63; ++n)
        text +=
            std::to_string(n) + ",Head" + std::to_string(n) + ",Label " + std::to_string(n) + "\n";
    for (int i = 1; i <= 16; ++i) text += std::to_string(i) + ",a,b,c,d,e,f,g,h\n";
    return text;
}

// The lines of a text of CR LF lines; a last line without its CR LF is left out.
inline std::vector<std::string> crlfLines(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t from = 0, at; (at = text.find("\r\n", from)) != std::string::npos;
         from = at + 2) {
        lines.push_back(text.substr(from, at - from));
    }
    return lines;
}

// Field `index` (from 0) of a comma-separated row.
inline std::string field(const std::string& row, int index) {
    std::size_t from = 0;
    for (int i = 0; i < index; ++i) from = row.find(',', from) + 1;
    return row.substr(from, row.find(',', from) - from);
}

}  // namespace ecm::fake
