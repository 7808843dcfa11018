// The Windows console as the program's screen and keyboard. The program draws
// on a screen buffer of its own (the user's buffer and its scroll-back come
// back untouched at the end, with the program's last screen printed there as
// text). present() writes only the cells that changed since the last frame,
// with WriteConsoleOutputW; blinking cells go through virtual-terminal
// sequences where the console is seen to process them (else they are steady). readKey() never waits
// and turns a stop (Ctrl+C, closing the window) into a Stop key; waitKey() blocks on the console
// input and the stop event, showing the cursor meanwhile.
#pragma once

#include <windows.h>

#include <cstdint>
#include <deque>

#include "platform/common/terminal_rules.h"
#include "platform/seams.h"
#include "platform/windows/console_events.h"

namespace ecm::windows {

class WinConsole final : public Display, public Keyboard {
  public:
    // Takes over the console of standard input and output. Throws
    // FatalError with a message for the user when either is not a
    // console (redirected to a file or a pipe).
    WinConsole();
    ~WinConsole() override;
    WinConsole(const WinConsole&) = delete;
    WinConsole& operator=(const WinConsole&) = delete;

    // Gives the console back as it was; later calls do nothing.
    void close();

    void present(const ConsoleText& screen) override;
    void bell() override;
    bool readKey(Key& key) override;
    Key waitKey() override;

    // For the check pacer's wait.
    HANDLE inputHandle() const { return input_; }
    // Whether something is in hand that the input handle no longer signals:
    // keys read but not taken, a stop, a redraw after a size change.
    bool keysInHand() const;
    // Whether blinking is drawn as blinking (else as steady text in its colour).
    bool blinks() const { return virtualTerminal_; }

  private:
    struct Area {
        SHORT left = 0;
        SHORT top = 0;
        int rows = 0;
        int columns = 0;
    };
    Area windowArea() const;
    bool sequencesProcessed();
    void draw(const platform::ScreenCells& wanted, bool everything);
    void writeRun(const platform::ScreenCells& wanted, const platform::CellRun& run,
                  const Area& area);
    void writeBlinking(const wchar_t* text, int length, WORD attributes, COORD at);
    void showCursor(bool visible);
    void readInput();

    HANDLE input_ = nullptr;
    HANDLE userBuffer_ = nullptr;  // standard output as the user had it
    HANDLE buffer_ = nullptr;      // where the program draws
    bool ownBuffer_ = false;
    bool open_ = false;
    DWORD originalInputMode_ = 0;
    WORD consoleAttributes_ = 0;
    bool virtualTerminal_ = false;
    platform::ScreenCells shown_{};
    std::uint64_t shownVersion_ = 0;
    bool fullRedraw_ = true;
    int cursorRow_ = 1;
    int cursorColumn_ = 1;
    KeyEventDecoder decoder_;
    std::deque<Key> keys_;
};

}  // namespace ecm::windows
