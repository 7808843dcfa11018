// The controlling terminal as the program's screen and keyboard, through curses.
// present() sends only the cells that changed since the last frame; readKey()
// never waits and turns a termination signal into a Stop key; waitKey() blocks
// in poll() on the terminal and the stop-signal pipe, showing the cursor at the
// model's cursor meanwhile (it is hidden the rest of the time).
#pragma once

#include <chrono>
#include <cstdint>

#include "platform/common/terminal_rules.h"
#include "platform/linux/key_decoding.h"
#include "platform/linux/key_readiness.h"
#include "platform/seams.h"

struct screen;  // curses' SCREEN

namespace ecm::posix {

// The screen rules shared with the other platforms.
using namespace ecm::platform;

class CursesTerminal final : public Display, public Keyboard {
  public:
    // Takes over the terminal on standard input and output. Throws
    // FatalError with a message for the user when standard input or
    // output is not a terminal or the terminal type is unusable. With `keys`,
    // readKey() reads the terminal only when a key may be waiting (and now and
    // then, for a resize); without, on every call.
    explicit CursesTerminal(KeyReadiness* keys = nullptr);
    ~CursesTerminal() override;
    CursesTerminal(const CursesTerminal&) = delete;
    CursesTerminal& operator=(const CursesTerminal&) = delete;

    // Gives the terminal back as it was; later calls do nothing. The last screen
    // stays readable after the program ends.
    void close();

    void present(const ConsoleText& screen) override;
    void bell() override;
    bool readKey(Key& key) override;
    Key waitKey() override;

  private:
    // Ctrl-Z: the terminal given back, the program stopped, then all redrawn.
    void suspend();
    void draw(const ScreenCells& wanted, bool everything);
    void showCursor(bool visible);
    void setUpColours();

    ::screen* screen_ = nullptr;
    bool alternateScreen_ = false;  // the terminal switches screens for curses
    bool defaultBackground_ = false;
    int colours_ = 0;
    bool utf8_ = false;    // the terminal's locale is UTF-8: characters beyond ASCII can show
    ScreenCells shown_{};  // the whole model as last presented
    std::uint64_t shownVersion_ = 0;
    bool fullRedraw_ = true;
    int cursorRow_ = 1;
    int cursorColumn_ = 1;
    KeyDecoder decoder_;
    KeyReadiness* keys_;
    std::chrono::milliseconds lastRead_{0};  // when the terminal was last read
};

}  // namespace ecm::posix
