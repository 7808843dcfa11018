/*
 * Converts a tone from clock ticks to whole milliseconds, capped, and leaves the pitch at 0 when
 * Beep could not take it.
 */
#include "platform/windows/beep_steps.h"

#include <algorithm>
#include <cmath>

#include "platform/common/tone_queue.h"

namespace ecm::windows {

BeepStep beepStepFor(const Tone& tone) {
    BeepStep step;
    const double ms = tone.ticks * 1000.0 / platform::kTicksPerSecond;
    if (!(ms > 0)) return step;  // nothing to play (also for NaN)
    // Capped before rounding, so lround never sees a huge value; 2 ticks are 109.89 ms, played as
    // 110.
    step.milliseconds =
        static_cast<unsigned long>(std::lround(std::min(ms, static_cast<double>(kLongestToneMs))));
    if (tone.hertz >= kLowestBeepHertz && tone.hertz <= kHighestBeepHertz)
        step.hertz = static_cast<unsigned long>(std::lround(tone.hertz));
    return step;
}

}  // namespace ecm::windows
