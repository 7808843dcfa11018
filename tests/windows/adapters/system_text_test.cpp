#include "platform/windows/system_text.h"

#include <gtest/gtest.h>

#include <string>

namespace ecm::windows {
namespace {

TEST(SystemMessage, IsTheSystemsTextWithItsNumberOnOneLine) {
    const std::string denied = systemMessage(ERROR_ACCESS_DENIED);
    EXPECT_TRUE(denied.ends_with(" (error 5)")) << denied;
    EXPECT_FALSE(denied.starts_with("system error")) << denied;
    EXPECT_EQ(denied.find_first_of("\r\n"), std::string::npos) << denied;
    EXPECT_NE(denied[denied.size() - std::string(" (error 5)").size() - 1], '.') << denied;
    // A number the system has no text for.
    EXPECT_EQ(systemMessage(0x2000FFFF), "system error (error 536936447)");
}

TEST(Utf8, RoundTripsThroughTheWideCalls) {
    struct Case {
        std::string utf8;
        std::wstring wide;
    };
    const Case cases[] = {
        {"", L""},
        {"COM4", L"COM4"},
        {"Fahrt-\xc3\xbc\xe2\x82\xac.csv", L"Fahrt-\u00fc\u20ac.csv"},
        // Beyond the Basic Multilingual Plane: a surrogate pair.
        {"\xf0\x9f\x9a\x97", L"\xd83d\xde97"},
        // Accented system text, as a French or German Windows gives it.
        {"Acc\xc3\xa8s refus\xc3\xa9", L"Acc\u00e8s refus\u00e9"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(widen(c.utf8), c.wide) << c.utf8;
        EXPECT_EQ(narrow(c.wide), c.utf8) << c.utf8;
    }
    // What is not UTF-8 or UTF-16 names nothing: U+FFFD stands in.
    EXPECT_NE(widen("\xff\xfe").find(L'\uFFFD'), std::wstring::npos);
    EXPECT_NE(narrow(std::wstring(1, static_cast<wchar_t>(0xD800))).find("\xef\xbf\xbd"),
              std::string::npos);
}

}  // namespace
}  // namespace ecm::windows
