#include "platform/windows/file_rules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ecm::windows {
namespace {

TEST(PathKind, DeviceNamesAreToldFromFiles) {
    struct Case {
        const wchar_t* fullPath;
        PathKind expected;
    };
    const Case cases[] = {
        // What GetFullPathNameW gives for NUL, nul.csv and NUL in any folder.
        {L"\\\\.\\NUL", PathKind::NullDevice},
        {L"\\\\.\\nul", PathKind::NullDevice},
        // Other reserved names and the device namespace.
        {L"\\\\.\\COM1", PathKind::OtherDevice},
        {L"\\\\.\\CON", PathKind::OtherDevice},
        {L"\\\\.\\pipe\\ecm", PathKind::OtherDevice},
        {L"\\\\.\\NULL", PathKind::OtherDevice},
        // Files, also a drive path written through the device namespace.
        {L"C:\\logs\\ECMLOG.CSV", PathKind::File},
        {L"C:\\logs\\NUL-run.csv", PathKind::File},
        {L"\\\\server\\share\\log.csv", PathKind::File},
        {L"\\\\?\\C:\\logs\\log.csv", PathKind::File},
        {L"\\\\.\\C:\\logs\\log.csv", PathKind::File},
    };
    for (const Case& c : cases) EXPECT_EQ(pathKindOf(c.fullPath), c.expected) << &c - cases;
}

TEST(FileTexts, NameTheFileAndSayWhy) {
    EXPECT_EQ(notRegularText("logs", NotRegular::Folder), "logs is a folder, not a regular file");
    EXPECT_EQ(notRegularText("COM1", NotRegular::Device), "COM1 is a device, not a regular file");
    EXPECT_EQ(notRegularText("p", NotRegular::Pipe), "p is a pipe, not a regular file");
    EXPECT_EQ(notRegularText("x", NotRegular::Other), "x is not a regular file");
    EXPECT_EQ(lockedByAnotherRunText("drive.csv"),
              "drive.csv is in use: another ecmlink is writing it");
    EXPECT_EQ(tooLargeText("ecmdata.csv", 1048576), "ecmdata.csv is larger than 1048576 bytes");
    EXPECT_NE(openElsewhereText("drive.csv").find("drive.csv is open in another program"),
              std::string::npos);
}

TEST(ExtendedLengthPath, OnlyLongPathsGetThePrefix) {
    const std::wstring deep = L"\\" + std::wstring(300, L'd') + L"\\drive.csv";
    struct Case {
        std::wstring path;
        std::wstring expected;
    };
    const Case cases[] = {
        {L"C:\\Tools\\drive.csv", L"C:\\Tools\\drive.csv"},
        {L"C:" + deep, L"\\\\?\\C:" + deep},
        {L"\\\\nas\\car" + deep, L"\\\\?\\UNC\\nas\\car" + deep},
        // Prefixed already, a device, or no full path: as it stands.
        {L"\\\\?\\C:" + deep, L"\\\\?\\C:" + deep},
        {L"\\\\.\\NUL", L"\\\\.\\NUL"},
        {L"relative" + deep, L"relative" + deep},
    };
    for (const Case& c : cases) EXPECT_EQ(extendedLengthPath(c.path), c.expected);
    // The edge: 259 characters stay, 260 take the prefix.
    const std::wstring edge = L"C:\\" + std::wstring(256, L'e');
    EXPECT_EQ(extendedLengthPath(edge), edge);
    EXPECT_EQ(extendedLengthPath(edge + L"x"), L"\\\\?\\" + edge + L"x");
}

TEST(CmdCopyCommand, QuotesThePathWhole) {
    EXPECT_EQ(cmdCopyCommand("C:\\Tools\\ecmlink\\ecmdata.csv"),
              "copy \"C:\\Tools\\ecmlink\\ecmdata.csv\" .");
    // Blanks and & would split the line or start another command unquoted.
    EXPECT_EQ(cmdCopyCommand("C:\\Car & Van\\my tools\\ecmdata.csv"),
              "copy \"C:\\Car & Van\\my tools\\ecmdata.csv\" .");
}

TEST(ShippedCandidates, BesideTheProgramThenTheSourceTreesData) {
    using List = std::vector<std::wstring>;
    EXPECT_EQ(shippedCandidates(L"C:\\Tools\\ecmlink", L"ecmdata.csv"),
              (List{L"C:\\Tools\\ecmlink\\ecmdata.csv", L"C:\\Tools\\data\\ecmdata.csv"}));
    // A trailing separator changes nothing.
    EXPECT_EQ(shippedCandidates(L"Z:\\src\\build-windows\\", L"ecmdata.csv"),
              (List{L"Z:\\src\\build-windows\\ecmdata.csv", L"Z:\\src\\data\\ecmdata.csv"}));
    // A program at the top of a drive has no folder above it.
    EXPECT_EQ(shippedCandidates(L"E:", L"ecmdata.csv"), (List{L"E:\\ecmdata.csv"}));
    EXPECT_EQ(shippedCandidates(L"", L"ecmdata.csv"), List{});
}

// A symbolic link's reparse data as the system gives it: the name the system
// follows first in the path buffer, no name to print.
std::string reparseData(std::uint32_t tag, std::u16string_view target, std::uint32_t flags) {
    std::string bytes;
    auto put = [&](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i) bytes.push_back(static_cast<char>(value >> (8 * i)));
    };
    const auto length = static_cast<std::uint32_t>(2 * target.size());
    put(tag, 4);
    put(12 + length, 2);  // the data after the header
    put(0, 2);
    put(0, 2);  // the target at the start of the path buffer
    put(length, 2);
    put(length, 2);  // the print name after it, empty
    put(0, 2);
    put(flags, 4);
    for (const char16_t unit : target) put(unit, 2);
    return bytes;
}

constexpr std::uint32_t kSymbolicLink = 0xA000000C;
constexpr std::uint32_t kJunction = 0xA0000003;

TEST(SymbolicLinkTarget, IsReadFromTheReparseData) {
    struct Case {
        std::string data;
        bool isLink;
        std::wstring path;
        bool relative;
    };
    const std::string whole = reparseData(kSymbolicLink, u"dump.txt", 1);
    const Case cases[] = {
        // A relative target starts in the link's folder; an absolute one loses
        // the prefix of the system's own namespace.
        {whole, true, L"dump.txt", true},
        {reparseData(kSymbolicLink, u"\\??\\C:\\logs\\dump.txt", 0), true, L"C:\\logs\\dump.txt",
         false},
        {reparseData(kSymbolicLink, u"\\??\\UNC\\car\\logs\\dump.txt", 0), true,
         L"\\\\car\\logs\\dump.txt", false},
        // A junction (always a folder) is not followed; data cut short is no link.
        {reparseData(kJunction, u"\\??\\C:\\logs", 0), false, L"", false},
        {whole.substr(0, whole.size() - 2), false, L"", false},
        {whole.substr(0, 19), false, L"", false},
        {reparseData(kSymbolicLink, u"", 1), false, L"", false},
    };
    for (const Case& c : cases) {
        LinkTarget target;
        ASSERT_EQ(symbolicLinkTarget(c.data, target), c.isLink) << &c - cases;
        if (!c.isLink) continue;
        EXPECT_EQ(target.path, c.path) << &c - cases;
        EXPECT_EQ(target.relative, c.relative) << &c - cases;
    }
}

}  // namespace
}  // namespace ecm::windows
