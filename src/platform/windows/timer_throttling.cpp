#include "platform/windows/timer_throttling.h"

#include <string>

#include "platform/windows/system_text.h"

namespace ecm::windows {

namespace {

// From processthreadsapi.h of Windows 11's SDK, which the Windows 7 API level
// of this build does not declare.
constexpr int kProcessPowerThrottling = 4;  // PROCESS_INFORMATION_CLASS
constexpr ULONG kThrottlingCurrentVersion = 1;
constexpr ULONG kIgnoreTimerResolution = 0x4;

struct ThrottlingState {  // PROCESS_POWER_THROTTLING_STATE
    ULONG Version;
    ULONG ControlMask;
    ULONG StateMask;
};

using SetProcessInformationCall = BOOL(WINAPI*)(HANDLE, int, LPVOID, DWORD);

constexpr char kWhat[] = "timer: no opt-out from Windows 11's timer throttling";

}  // namespace

Status keepTimerResolution(HMODULE kernel) {
    const FARPROC found =
        kernel != nullptr ? GetProcAddress(kernel, "SetProcessInformation") : nullptr;
    if (found == nullptr) return Failure{std::string(kWhat) + " (not in this Windows)"};
    // GetProcAddress gives every export one pointer type; this is the call's own.
    const auto setProcessInformation =
        reinterpret_cast<SetProcessInformationCall>(reinterpret_cast<void*>(found));
    // The flag under control, and off: timer resolution requests are honoured.
    ThrottlingState state{kThrottlingCurrentVersion, kIgnoreTimerResolution, 0};
    if (!setProcessInformation(GetCurrentProcess(), kProcessPowerThrottling, &state,
                               sizeof state)) {
        const DWORD error = GetLastError();
        return Failure{std::string(kWhat) + " (" + systemMessage(error) + ")",
                       static_cast<int>(error)};
    }
    return {};
}

}  // namespace ecm::windows
