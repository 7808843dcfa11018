// A tone as the Windows Beep call can play it: Beep takes 37 to 32767 Hz and
// a whole number of milliseconds; anything outside that range, and zero
// hertz, is a rest of the same length. Pure.
#pragma once

#include "platform/seams.h"

namespace ecm::windows {

inline constexpr unsigned long kLowestBeepHertz = 37;
inline constexpr unsigned long kHighestBeepHertz = 32767;
// No tone the program asks for comes near this; it bounds a worker's sleep.
inline constexpr unsigned long kLongestToneMs = 10000;

struct BeepStep {
    unsigned long hertz = 0;  // 0: a rest
    unsigned long milliseconds = 0;
    bool operator==(const BeepStep&) const = default;
};

// tone.ticks are clock ticks of 1/18.2 s.
BeepStep beepStepFor(const Tone& tone);

}  // namespace ecm::windows
