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
bool installed = false;

BOOL WINAPI onConsoleControl(DWORD controlEvent) {
    const int signal = stopSignalFor(controlEvent);
    if (signal == 0) return FALSE;  // not ours: the next handler decides
    int none = 0;
    firstStopSignal.compare_exchange_strong(none, signal);
    // SetEvent fails only for a bad handle; the recorded stop still counts.
    if (stopEvent != nullptr) (void)SetEvent(stopEvent);
    if (endsProcessOnReturn(controlEvent) && endedEvent != nullptr) {
        // WAIT_TIMEOUT: the program did not finish in time; Windows ends it now.
        (void)WaitForSingleObject(endedEvent, kCloseGraceMs);
    }
    return TRUE;
}

}  // namespace

bool installStopHandler() {
    if (installed) return true;
    // Manual-reset events: once set they stay set, so no wait misses them.
    if (stopEvent == nullptr) stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (endedEvent == nullptr) endedEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Without the events a stop is still recorded; waits then notice it at
    // their next timeout or key instead of at once.
    installed = SetConsoleCtrlHandler(onConsoleControl, TRUE) != FALSE;
    return installed;
}

int pendingStopSignal() {
    return firstStopSignal.load();
}

HANDLE stopEventHandle() {
    return stopEvent;
}

void announceOrderlyEnd() {
    if (endedEvent != nullptr) (void)SetEvent(endedEvent);  // a bad handle: nobody waits on it
}

}  // namespace ecm::windows
