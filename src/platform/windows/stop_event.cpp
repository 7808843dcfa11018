#include "platform/windows/stop_event.h"

#include <atomic>

#include "platform/windows/console_events.h"

namespace ecm::windows {
namespace {

// Windows gives a close handler 5 seconds before it ends the process anyway.
constexpr DWORD kCloseGraceMs = 4500;

std::atomic<int> firstStopSignal{0};
HANDLE stopEvent = nullptr;
HANDLE endedEvent = nullptr;
HANDLE eachStopEvent = nullptr;
HANDLE sessionWindowReady = nullptr;
bool installed = false;
bool sessionWindow = false;

// Records the stop and wakes every wait; with `thenHoldOn`, returns only once
// main has closed everything or the grace time is up.
void stop(int signal, bool thenHoldOn) {
    int none = 0;
    firstStopSignal.compare_exchange_strong(none, signal);
    // SetEvent fails only for a bad handle; the recorded stop still counts.
    if (stopEvent != nullptr) static_cast<void>(SetEvent(stopEvent));
    if (eachStopEvent != nullptr) static_cast<void>(SetEvent(eachStopEvent));
    if (thenHoldOn && endedEvent != nullptr) {
        // WAIT_TIMEOUT: the program did not finish in time; Windows ends it now.
        static_cast<void>(WaitForSingleObject(endedEvent, kCloseGraceMs));
    }
}

BOOL WINAPI onConsoleControl(DWORD controlEvent) {
    const int signal = stopSignalFor(controlEvent);
    if (signal == 0) return FALSE;  // not ours: the next handler decides
    stop(signal, endsProcessOnReturn(controlEvent));
    return TRUE;
}

// Logoff and shutdown: Windows may end the process as soon as WM_ENDSESSION
// has been answered, so it is answered once the program has closed.
LRESULT CALLBACK onSessionMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_QUERYENDSESSION:
            return TRUE;  // the program never stands in the way
        case WM_ENDSESSION:
            if (wParam != FALSE) stop(stopSignalFor(kCtrlLogoffEvent), true);
            return 0;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

// The hidden window's thread: the window is never shown, and its messages are
// answered here for as long as the process lives.
DWORD WINAPI runSessionWindow(LPVOID made) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = onSessionMessage;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kSessionWindowClass;
    // A message-only window would not hear of the session's end: a top-level one.
    const bool ok = RegisterClassW(&windowClass) != 0 &&
                    CreateWindowExW(0, kSessionWindowClass, L"ecmlink", 0, 0, 0, 0, 0, nullptr,
                                    nullptr, windowClass.hInstance, nullptr) != nullptr;
    *static_cast<bool*>(made) = ok;
    static_cast<void>(SetEvent(sessionWindowReady));  // a bad handle cannot be: it was checked
    if (!ok) return 1;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0)
        static_cast<void>(DispatchMessageW(&msg));  // the window procedure's answer: unread
    return 0;
}

bool startSessionWindow() {
    static bool made = false;
    sessionWindowReady = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (sessionWindowReady == nullptr) return false;
    const HANDLE thread = CreateThread(nullptr, 0, runSessionWindow, &made, 0, nullptr);
    if (thread == nullptr) return false;
    // Set on every path of the thread.
    static_cast<void>(WaitForSingleObject(sessionWindowReady, INFINITE));
    static_cast<void>(CloseHandle(thread));  // the thread runs on without its handle
    return made;
}

}  // namespace

bool installStopHandler() {
    if (installed) return true;
    // Manual-reset events: once set they stay set, so no wait misses them.
    if (stopEvent == nullptr) stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (endedEvent == nullptr) endedEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (eachStopEvent == nullptr) eachStopEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // Without the events a stop is still recorded; waits then notice it at
    // their next timeout or key instead of at once.
    installed = SetConsoleCtrlHandler(onConsoleControl, TRUE) != FALSE;
    if (installed && !sessionWindow) sessionWindow = startSessionWindow();
    return installed;
}

bool sessionEndHeard() {
    return sessionWindow;
}

int pendingStopSignal() {
    return firstStopSignal.load();
}

HANDLE stopEventHandle() {
    return stopEvent;
}

HANDLE eachStopEventHandle() {
    return eachStopEvent;
}

void announceOrderlyEnd() {
    if (endedEvent != nullptr)
        static_cast<void>(SetEvent(endedEvent));  // a bad handle: nobody waits on it
}

}  // namespace ecm::windows
