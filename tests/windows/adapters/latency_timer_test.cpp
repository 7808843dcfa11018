#include "platform/windows/latency_timer.h"

#include <gtest/gtest.h>

#include <string>

namespace ecm::windows {
namespace {

// The driver's layout under a key of the test's own (HKEY_CURRENT_USER), as
// the FTDI driver writes it under HKEY_LOCAL_MACHINE: device, instance,
// Device Parameters with PortName and LatencyTimer.
constexpr wchar_t kTestDevices[] = L"Software\\ecmlink-tests\\FTDIBUS";

void addPort(const std::wstring& device, const wchar_t* port, const DWORD* latencyMs) {
    const std::wstring path =
        std::wstring(kTestDevices) + L"\\" + device + L"\\0000\\Device Parameters";
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    const DWORD nameBytes = static_cast<DWORD>((wcslen(port) + 1) * sizeof(wchar_t));
    EXPECT_EQ(
        RegSetValueExW(key, L"PortName", 0, REG_SZ, reinterpret_cast<const BYTE*>(port), nameBytes),
        ERROR_SUCCESS);
    if (latencyMs != nullptr) {
        EXPECT_EQ(RegSetValueExW(key, L"LatencyTimer", 0, REG_DWORD,
                                 reinterpret_cast<const BYTE*>(latencyMs), sizeof *latencyMs),
                  ERROR_SUCCESS);
    }
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

class LatencyTimer : public ::testing::Test {
  protected:
    // Not there (a test that made none) is as good as removed.
    void SetUp() override {
        static_cast<void>(RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\ecmlink-tests"));
    }
    void TearDown() override {
        static_cast<void>(RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\ecmlink-tests"));
    }
};

TEST_F(LatencyTimer, IsReadForThePortItsDriverGaveThatName) {
    const DWORD factory = 16;
    const DWORD lowered = 1;
    addPort(L"VID_0403+PID_6001+A1B2C3A", L"COM3", &lowered);
    addPort(L"VID_0403+PID_6001+D4E5F6A", L"COM4", &factory);
    addPort(L"VID_0403+PID_6015+G7H8I9A", L"COM5", nullptr);
    struct Case {
        const char* port;
        bool found;
        unsigned long ms;
    };
    const Case cases[] = {
        {"COM4", true, 16},
        {"com3", true, 1},
        {"\\\\.\\COM4", true, 16},
        // A port of that driver that keeps no timer, and one of another driver.
        {"COM5", false, 0},
        {"COM1", false, 0},
    };
    for (const Case& c : cases) {
        const Result<unsigned long> latency =
            adapterLatencyMs(c.port, HKEY_CURRENT_USER, kTestDevices);
        ASSERT_EQ(latency.ok(), c.found) << c.port << ": " << latency.problem();
        if (c.found) {
            EXPECT_EQ(*latency, c.ms) << c.port;
        } else {
            EXPECT_NE(latency.problem().find(c.port), std::string::npos) << c.port;
        }
    }
}

TEST_F(LatencyTimer, NoDriverKeyAtAllIsNoTimer) {
    EXPECT_FALSE(
        adapterLatencyMs("COM4", HKEY_CURRENT_USER, L"Software\\ecmlink-tests\\none").ok());
}

}  // namespace
}  // namespace ecm::windows
