// The seams of a run with no terminal (the headless logger): a keyboard that
// only tells of a stop signal, a display and a speaker that show and sound
// nothing, and the one place its notices go, standard error (the journal when
// it runs as a service), a line each.
#pragma once

#include <string>

#include "platform/seams.h"

namespace ecm::posix {

// A stop signal (installStopSignals) is the only key there is.
class StopSignalKeyboard final : public Keyboard {
  public:
    bool readKey(Key& key) override;
    Key waitKey() override;  // waits for a stop signal
};

class NoDisplay final : public Display {
  public:
    void present(const ConsoleText&) override {}
    void bell() override {}
};

class NoSpeaker final : public Speaker {
  public:
    void play(std::span<const Tone>) override {}
};

// "ecmlink: " and the line, its odd bytes escaped, on standard error. A
// failure is standard error gone: nobody is left to tell.
void tellOnStandardError(const std::string& line);

}  // namespace ecm::posix
