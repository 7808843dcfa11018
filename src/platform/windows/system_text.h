// Texts between the program and Windows: the system's own words for an error
// code, and the program's (UTF-8) names as the wide strings the W calls take.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace ecm::windows {

// "Access is denied (error 5)": FormatMessageW's text, in UTF-8, without its
// line end.
std::string systemMessage(DWORD error);
// UTF-8 to UTF-16; bytes that are not UTF-8 become U+FFFD, which names no file.
std::wstring widen(const std::string& text);
// UTF-16 to UTF-8, for the names Windows gives back (full paths, the
// program's folder); a lone surrogate becomes U+FFFD.
std::string narrow(std::wstring_view text);

}  // namespace ecm::windows
