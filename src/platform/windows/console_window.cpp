#include "platform/windows/console_window.h"

#include <iterator>

#include "platform/windows/stop_event.h"

namespace ecm::windows {

bool aloneOnConsole() {
    // Room for two is enough to tell one from more; a larger count comes back
    // as the number needed, which is more than one all the same.
    DWORD processes[2];
    return GetConsoleProcessList(processes, 2) == 1;
}

void holdWindowUntilKey() {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (input == nullptr || input == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &mode)) return;
    constexpr wchar_t kPrompt[] = L"\r\nPress any key to close this window...";
    DWORD written = 0;
    // No console to write on is no reason to wait: nobody would see why.
    if (!WriteConsoleW(output, kPrompt, static_cast<DWORD>(std::size(kPrompt) - 1), &written,
                       nullptr))
        return;
    // Ctrl+C too is a key here; a console that still takes it for a stop (or
    // a Ctrl+Break) ends the wait through the stop handler.
    static_cast<void>(SetConsoleMode(input, 0));  // refused: Ctrl+C then comes as a stop
    // Fails only for a handle that is no console input.
    static_cast<void>(FlushConsoleInputBuffer(input));
    const HANDLE stop = eachStopEventHandle();
    if (stop != nullptr)
        static_cast<void>(ResetEvent(stop));  // the stop that ended the run is not this one
    for (;;) {
        const HANDLE handles[2] = {input, stop};
        const DWORD result =
            WaitForMultipleObjects(stop != nullptr ? 2 : 1, handles, FALSE, INFINITE);
        if (result != WAIT_OBJECT_0) break;  // a stop, or the console went away
        INPUT_RECORD record{};
        DWORD got = 0;
        if (!ReadConsoleInputW(input, &record, 1, &got)) break;
        if (got == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) break;
    }
    static_cast<void>(SetConsoleMode(input, mode));  // the console is ours alone and about to go
}

}  // namespace ecm::windows
