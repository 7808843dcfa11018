#include "platform/windows/check_pacer.h"

#include <timeapi.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/windows/stop_event.h"
#include "platform/windows/timer_throttling.h"

namespace ecm::windows {

WinCheckPacer::WinCheckPacer(WinSerialPort& port, HANDLE keyboard, DWORD waitMs,
                             std::function<bool()> keysInHand)
    : port_(port), keyboard_(keyboard), waitMs_(waitMs), keysInHand_(std::move(keysInHand)) {
    // Refused only on a system without a 1 ms timer: waits are then longer,
    // which makes the link slower but not wrong.
    finerTimer_ = timeBeginPeriod(1) == TIMERR_NOERROR;
    if (!finerTimer_) notes_.emplace_back("timer: no 1 ms timer, so waits are longer");
    if (Status kept = keepTimerResolution(); !kept) notes_.push_back(kept.problem());
}

WinCheckPacer::~WinCheckPacer() {
    if (finerTimer_) static_cast<void>(timeEndPeriod(1));  // pairs with the call that succeeded
}

PauseEnd WinCheckPacer::afterEmptyCheck() {
    return waitOnInputs(waitMs_);
}

void WinCheckPacer::waitForInput() {
    if (keyboard_ == nullptr || (keysInHand_ && keysInHand_())) {
        static_cast<void>(afterEmptyCheck());  // either way, the wait is over
        return;
    }
    DWORD ms = INFINITE;
    if (!port_.isOpen()) {
        if (const double seconds = port_.secondsUntilReopen(); seconds >= 0)
            ms = std::max(waitMs_, static_cast<DWORD>(std::ceil(seconds * 1000)));
    } else if (port_.arrivalEvent() == nullptr) {
        ms = kIdleLookMs;
    }
    static_cast<void>(waitOnInputs(ms));  // either way, the wait is over
}

PauseEnd WinCheckPacer::waitOnInputs(DWORD ms) {
    HANDLE handles[3];
    DWORD count = 0;
    if (keyboard_ != nullptr) handles[count++] = keyboard_;
    if (HANDLE stop = stopEventHandle(); stop != nullptr) handles[count++] = stop;
    if (HANDLE arrival = port_.arrivalEvent(); arrival != nullptr) handles[count++] = arrival;
    if (count == 0) {
        Sleep(ms);
        return PauseEnd::Elapsed;
    }
    const DWORD result = WaitForMultipleObjects(count, handles, FALSE, ms);
    port_.arrivalWaitEnded();
    if (result == WAIT_TIMEOUT) return PauseEnd::Elapsed;
    // WAIT_FAILED: a handle is no longer valid - the console went away. Stop
    // waiting on it; a closed window also ends the program through its stop.
    // The pause did not run its time, so it is no silence either.
    if (result == WAIT_FAILED && keyboard_ != nullptr) keyboard_ = nullptr;
    return PauseEnd::CutShort;
}

}  // namespace ecm::windows
