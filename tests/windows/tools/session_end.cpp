// What Windows does to a running ecmlink at logoff or shutdown, for the Wine
// tests: finds its hidden window and sends WM_QUERYENDSESSION, then
// WM_ENDSESSION, as the system does, and waits for the answers. Exit status 0
// once both were answered, 1 when no ecmlink window was found, 2 when a
// message was not answered in time.
//   ecmlink_session_end.exe
#include <windows.h>

#include <cstdio>

#include "platform/windows/stop_event.h"

int main() {
    HWND window = nullptr;
    for (int i = 0; i < 100 && window == nullptr; ++i) {
        window = FindWindowW(ecm::windows::kSessionWindowClass, nullptr);
        if (window == nullptr) Sleep(100);
    }
    if (window == nullptr) {
        std::fputs("session_end: no ecmlink window\n", stderr);
        return 1;
    }
    DWORD_PTR answer = 0;
    if (SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG,
                            5000, &answer) == 0 ||
        SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 10000,
                            &answer) == 0) {
        std::fputs("session_end: ecmlink did not answer\n", stderr);
        return 2;
    }
    return 0;
}
