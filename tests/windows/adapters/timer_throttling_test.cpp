#include "platform/windows/timer_throttling.h"

#include <gtest/gtest.h>

#include <string>

namespace ecm::windows {
namespace {

// PROCESS_POWER_THROTTLING_STATE and its flag, as timer_throttling.cpp has them.
struct ThrottlingState {
    ULONG Version;
    ULONG ControlMask;
    ULONG StateMask;
};
constexpr ULONG kIgnoreTimerResolution = 0x4;
using GetProcessInformationCall = BOOL(WINAPI*)(HANDLE, int, LPVOID, DWORD);

// Where kernel32 has the call (Windows 8 and later, Wine), the opt-out is
// asked for: taken, the process's state says the flag is under control and
// off; refused (Windows before 11, Wine 8), the note gives the system's reason.
TEST(TimerThrottling, TheOptOutIsAskedOfKernel32) {
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    ASSERT_NE(kernel, nullptr);
    ASSERT_NE(GetProcAddress(kernel, "SetProcessInformation"), nullptr);
    const Status kept = keepTimerResolution(kernel);
    if (!kept) {
        EXPECT_EQ(kept.problem().rfind("timer: no opt-out from Windows 11's timer throttling (", 0),
                  0u)
            << kept.problem();
        EXPECT_NE(kept.problem().find("(error "), std::string::npos) << kept.problem();
        EXPECT_NE(kept.code(), 0) << kept.problem();
        return;
    }
    const auto getProcessInformation = reinterpret_cast<GetProcessInformationCall>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "GetProcessInformation")));
    ASSERT_NE(getProcessInformation, nullptr);
    ThrottlingState state{1, 0, 0};
    ASSERT_TRUE(getProcessInformation(GetCurrentProcess(), 4, &state, sizeof state));
    EXPECT_NE(state.ControlMask & kIgnoreTimerResolution, 0u);
    EXPECT_EQ(state.StateMask & kIgnoreTimerResolution, 0u);
}

// Windows 7 has no SetProcessInformation: looked up at run time, its absence
// is a note, not a program that fails to start. A module without the call
// (or none at all) stands in for it.
TEST(TimerThrottling, ASystemWithoutTheCallIsToldApart) {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    ASSERT_NE(ntdll, nullptr);
    for (const HMODULE module : {ntdll, HMODULE{nullptr}}) {
        const Status kept = keepTimerResolution(module);
        ASSERT_FALSE(kept);
        EXPECT_EQ(kept.problem(),
                  "timer: no opt-out from Windows 11's timer throttling (not in this Windows)");
    }
}

}  // namespace
}  // namespace ecm::windows
