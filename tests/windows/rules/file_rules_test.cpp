#include "platform/windows/file_rules.h"

#include <gtest/gtest.h>

#include <string>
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

}  // namespace
}  // namespace ecm::windows
