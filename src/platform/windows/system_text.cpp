/*
 * Turns Windows error codes into one-line texts and converts strings between UTF-8 and UTF-16.
 * Each conversion asks the system for the length first, then fills a string of exactly that size.
 * If either call fails, the result is a single U+FFFD, so callers get text and no separate error.
 */
#include "platform/windows/system_text.h"

#include <iterator>

namespace ecm::windows {

std::string systemMessage(DWORD error) {
    // The wide form: the system's text in the user's language, whatever the
    // code page, turned into the program's UTF-8.
    wchar_t text[512];
    // No arguments are passed, so inserts such as %1 must be left as they stand.
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, error, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                        text, static_cast<DWORD>(std::size(text)), nullptr);
    std::wstring_view message(text, length);  // length 0: the system has no text for it
    // "Access is denied.\r\n" loses its line end and full stop here, so the error number can
    // follow on the same line.
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                                message.back() == L' ' || message.back() == L'.'))
        message.remove_suffix(1);
    const std::string words = message.empty() ? std::string("system error") : narrow(message);
    return words + " (error " + std::to_string(error) + ")";
}

std::wstring widen(const std::string& text) {
    // The conversion call counts a size of 0 as a failure, which would turn an empty text into
    // U+FFFD.
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    if (length <= 0) return std::wstring(1, L'\uFFFD');
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    if (MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length) != length)
        return std::wstring(1, L'\uFFFD');
    return wide;
}

std::string narrow(std::wstring_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return "\xef\xbf\xbd";
    std::string utf8(static_cast<std::size_t>(length), '\0');
    if (WideCharToMultiByte(CP_UTF8, 0, text.data(), size, utf8.data(), length, nullptr, nullptr) !=
        length)
        return "\xef\xbf\xbd";
    return utf8;
}

}  // namespace ecm::windows
