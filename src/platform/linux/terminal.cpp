#include "platform/linux/terminal.h"

#include <langinfo.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#define NCURSES_NOMACROS
#define NCURSES_WIDECHAR 1
#include <curses.h>

#include "platform/failure.h"
#include "platform/linux/stop_signal.h"
#include "platform/linux/whole_write.h"
#include "screen/console_text.h"

namespace ecm::posix {
namespace {

// The style rules speak ANSI colour numbers; curses uses the same ones.
static_assert(COLOR_BLACK == 0 && COLOR_RED == 1 && COLOR_GREEN == 2 && COLOR_YELLOW == 3 &&
              COLOR_BLUE == 4 && COLOR_MAGENTA == 5 && COLOR_CYAN == 6 && COLOR_WHITE == 7);

// Long enough for the sequences of keys that curses knows, short enough that a
// bare Escape is not felt.
constexpr int kEscDelayMs = 25;
constexpr int kColourCount = 16;
constexpr int kStopTickMs = 100;
// Without a hint of a key the terminal is still read this often: a resize
// that came while no wait was in poll() shows within this time.
constexpr std::chrono::milliseconds kUnhintedReadInterval{50};

void require(int result, const char* what) {
    if (result == ERR) throw FatalError(std::string("terminal: ") + what + " failed");
}

std::chrono::milliseconds steadyNow() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
}

int localeWidth(char32_t ch) {
    return wcwidth(static_cast<wchar_t>(ch));
}

bool localeIsUtf8() {
    const char* codeset = nl_langinfo(CODESET);
    return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
}

// What curses' cbreak mode leaves on that a monitor must not have: XON/XOFF
// (Ctrl-S would stop the screen and with it the polling), the quit character
// (Ctrl-\ would end the program without its closing steps) and the extended
// characters (Ctrl-V, Ctrl-O). Ctrl-C and Ctrl-Z keep their meaning. Curses
// keeps this as the program's mode and gives the terminal back as it was.
void keysOnly() {
    termios mode{};
    if (tcgetattr(STDIN_FILENO, &mode) != 0)
        throw FatalError(std::string("terminal: reading its mode failed: ") + std::strerror(errno));
    mode.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
    mode.c_lflag &= ~static_cast<tcflag_t>(IEXTEN);
    mode.c_cc[VQUIT] = _POSIX_VDISABLE;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &mode) != 0)
        throw FatalError(std::string("terminal: setting its mode failed: ") + std::strerror(errno));
    require(def_prog_mode(), "def_prog_mode");
}

// A terminal that cannot place its cursor (TERM=dumb) would show one line of
// a full-screen program.
bool canAddressCursor() {
    const char* move = tigetstr("cup");
    return move != nullptr && move != reinterpret_cast<char*>(-1) && move[0] != '\0';
}

// Colour pair n + 1 holds curses colour n on the background; pair 0 is the
// terminal's own colours.
short pairFor(int colour) {
    return static_cast<short>(colour + 1);
}

}  // namespace

CursesTerminal::CursesTerminal(KeyReadiness* keys) : keys_(keys) {
    if (isatty(STDIN_FILENO) == 0)
        throw FatalError("standard input is not a terminal (" + std::string(std::strerror(errno)) +
                         "): ecmlink must be started from a terminal");
    if (isatty(STDOUT_FILENO) == 0)
        throw FatalError("standard output is not a terminal (" + std::string(std::strerror(errno)) +
                         "): ecmlink must be started from a terminal");

    const char* type = std::getenv("TERM");
    const std::string unusable = std::string("cannot use the terminal type \"") +
                                 (type != nullptr ? type : "") + "\" (is TERM set right?)";
    screen_ = newterm(nullptr, stdout, stdin);
    if (screen_ == nullptr) throw FatalError(unusable);
    // From here on a failure must give the terminal back before it propagates.
    try {
        if (!canAddressCursor()) throw FatalError(unusable);
        require(cbreak(), "cbreak");  // keys at once; Ctrl+C still raises SIGINT
        require(noecho(), "noecho");
        require(nonl(), "nonl");
        require(intrflush(stdscr, FALSE), "intrflush");
        require(keypad(stdscr, TRUE), "keypad");
        require(nodelay(stdscr, TRUE), "nodelay");
        require(set_escdelay(kEscDelayMs), "set_escdelay");
        // Finish every update even with keys waiting: the screen must match the model.
        require(typeahead(-1), "typeahead");
        require(leaveok(stdscr, TRUE), "leaveok");
        keysOnly();
        utf8_ = localeIsUtf8();
        // ERR here means the terminal cannot hide its cursor; it then stays where
        // the last cell went, which does no harm.
        static_cast<void>(curs_set(0));
        setUpColours();
        const char* exitCa = tigetstr("rmcup");
        alternateScreen_ =
            exitCa != nullptr && exitCa != reinterpret_cast<char*>(-1) && exitCa[0] != '\0';
        // Until the screen has been through endwin() and a refresh once, curses
        // writes to the terminal at every cursor move; after it, a frame goes
        // out in one or two writes.
        static_cast<void>(endwin());
        require(wrefresh(stdscr), "refresh");
    } catch (...) {
        close();
        throw;
    }
}

CursesTerminal::~CursesTerminal() {
    close();
}

void CursesTerminal::setUpColours() {
    if (!has_colors()) return;
    require(start_color(), "start_color");
    // Only the text colour is ever set: with default colours the background
    // stays the terminal's own. A terminal that cannot keep it gets black.
    defaultBackground_ = use_default_colors() != ERR;
    const short background = defaultBackground_ ? -1 : COLOR_BLACK;
    int usable = std::min(COLORS, kColourCount);
    if (COLOR_PAIRS <= usable) usable = COLOR_PAIRS > 8 ? 8 : 0;
    colours_ = usable < 8 ? 0 : usable;
    for (int c = 0; c < colours_; ++c)
        require(init_pair(pairFor(c), static_cast<short>(c), background), "init_pair");
}

void CursesTerminal::close() {
    if (screen_ == nullptr) return;
    // ERR only when curses was already out of its mode: nothing left to undo.
    // Curses' own writes (ncurses 6 flushes with write(2)) and its tcsetattr
    // go round again after EINTR: a storm of stop signals cannot leave the
    // terminal half restored.
    static_cast<void>(endwin());
    if (alternateScreen_) {
        // endwin went back to the screen the shell had; repeat the program's
        // last screen there as plain text so its last words stay readable.
        // Straight to the descriptor, as curses writes: stdio would drop the
        // text that a signal interrupted.
        const std::string text = lastScreenText(shown_, utf8_, localeWidth);
        // Nobody to tell if this fails (EIO: the terminal hung up); the
        // terminal itself is the reader.
        static_cast<void>(writeWhole(STDOUT_FILENO, text));
    }
    delscreen(screen_);
    screen_ = nullptr;
}

void CursesTerminal::present(const ConsoleText& screen) {
    if (screen_ == nullptr) return;
    cursorRow_ = screen.cursorRow();
    cursorColumn_ = screen.cursorColumn();
    if (!fullRedraw_ && screen.version() == shownVersion_) return;
    draw(snapshot(screen), fullRedraw_);
    shownVersion_ = screen.version();
}

void CursesTerminal::draw(const ScreenCells& wanted, bool everything) {
    const ViewLayout layout = layoutFor(getmaxy(stdscr), getmaxx(stdscr));
    const std::vector<CellRun> runs =
        everything ? wholeArea(layout.rows, layout.columns)
                   : changedCells(shown_, wanted, layout.rows, layout.columns);
    shown_ = wanted;
    fullRedraw_ = false;
    if (runs.empty() && !everything) return;

    if (everything) {
        require(werase(stdscr), "werase");
        // Repaint the terminal from scratch: after a resize it may hold anything.
        require(clearok(stdscr, TRUE), "clearok");
    }
    cchar_t cells[kColumns];
    for (const CellRun& run : runs) {
        for (int i = 0; i < run.length; ++i) {
            const Cell& cell = wanted[run.row - 1][run.column - 1 + i];
            const TextStyle style = textStyleFor(cell.colour, colours_);
            const wchar_t text[2] = {static_cast<wchar_t>(shownChar(cell.ch, utf8_, localeWidth)),
                                     L'\0'};
            attr_t attributes = A_NORMAL;
            if (style.bold) attributes |= A_BOLD;
            if (style.blink) attributes |= A_BLINK;
            const short pair = style.colour >= 0 ? pairFor(style.colour) : short{0};
            require(setcchar(&cells[i], text, attributes, pair, nullptr), "setcchar");
        }
        // The cell-string call neither wraps nor scrolls, so the bottom-right
        // cell is written like any other.
        require(mvwadd_wchnstr(stdscr, run.row - 1, run.column - 1, cells, run.length),
                "writing the screen");
    }
    chtype line[kColumns];
    if (everything && layout.noticeRow > 0) {
        const int length = static_cast<int>(layout.notice.size());
        for (int i = 0; i < length; ++i)
            line[i] =
                static_cast<unsigned char>(layout.notice[static_cast<std::size_t>(i)]) | A_REVERSE;
        require(mvwaddchnstr(stdscr, layout.noticeRow - 1, 0, line, length), "writing the notice");
    }
    require(wrefresh(stdscr), "refresh");
}

void CursesTerminal::showCursor(bool visible) {
    if (screen_ == nullptr) return;
    const ViewLayout layout = layoutFor(getmaxy(stdscr), getmaxx(stdscr));
    const int row = std::clamp(cursorRow_, 1, kRows);
    // Column 81 is the model's pending wrap; the cursor shows at column 80.
    const int column = std::clamp(cursorColumn_, 1, kColumns);
    if (visible && row <= layout.rows && column <= layout.columns) {
        require(leaveok(stdscr, FALSE), "leaveok");
        require(wmove(stdscr, row - 1, column - 1), "moving the cursor");
        static_cast<void>(curs_set(1));  // ERR: the terminal cannot show or hide it
    } else {
        static_cast<void>(curs_set(0));  // ERR: as above
        require(leaveok(stdscr, TRUE), "leaveok");
    }
    require(wrefresh(stdscr), "refresh");
}

void CursesTerminal::bell() {
    if (screen_ == nullptr) return;
    // ERR: the terminal has neither a bell nor a flash; there is no other sound.
    // beep() sends at once, so nothing waits for the next refresh.
    static_cast<void>(beep());
}

void CursesTerminal::suspend() {
    if (screen_ == nullptr) return;
    // ERR only when curses was already out of its mode.
    static_cast<void>(endwin());
    static_cast<void>(std::fflush(stdout));  // nobody is left to tell if the terminal is gone
    stopAsAsked();
    // Back (or never stopped): the next frame repaints everything, and the
    // refresh that draws it takes the program's terminal mode again.
    fullRedraw_ = true;
}

bool CursesTerminal::readKey(Key& key) {
    if (takeSuspendRequest()) suspend();
    if (const int signal = pendingStopSignal(); signal != 0) {
        key = Key{Key::Kind::Stop, static_cast<char>(signal)};
        return true;
    }
    if (screen_ == nullptr) return false;
    const std::chrono::milliseconds now = steadyNow();
    if (keys_ != nullptr && !keys_->mayHaveKey && now - lastRead_ < kUnhintedReadInterval)
        return false;
    lastRead_ = now;
    for (;;) {
        const int code = wgetch(stdscr);
        if (code == ERR) {
            if (keys_ != nullptr) keys_->mayHaveKey = false;
            return false;
        }
        if (code == KEY_RESIZE) {
            // curses has taken the new size; the next frame redraws everything.
            fullRedraw_ = true;
            continue;
        }
        key = decoder_.decode(code, steadyNow());
        // More may follow at once: a paste, or the rest of a key sequence in curses.
        if (keys_ != nullptr) keys_->mayHaveKey = true;
        return true;
    }
}

Key CursesTerminal::waitKey() {
    // The cursor shows where typed text will go while the program waits for it.
    struct CursorWhileWaiting {
        CursesTerminal& terminal;
        explicit CursorWhileWaiting(CursesTerminal& t) : terminal(t) { terminal.showCursor(true); }
        ~CursorWhileWaiting() {
            try {
                terminal.showCursor(false);
            } catch (const FatalError&) {
                // Leaving the cursor visible is no reason to end the program.
            }
        }
        CursorWhileWaiting(const CursorWhileWaiting&) = delete;
        CursorWhileWaiting& operator=(const CursorWhileWaiting&) = delete;
    } cursor(*this);

    bool hungUp = false;
    for (;;) {
        Key key;
        if (keys_ != nullptr) keys_->mayHaveKey = true;  // this wait polls the keyboard itself
        if (readKey(key)) return key;
        if (screen_ == nullptr) return Key{Key::Kind::Stop, 0};
        // The terminal is gone and nothing more is buffered: end as on SIGHUP.
        if (hungUp) return Key{Key::Kind::Stop, static_cast<char>(SIGHUP)};
        if (fullRedraw_) {
            draw(shown_, true);
            showCursor(true);
        }
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {stopSignalFd(), POLLIN, 0}};
        // Without the stop pipe a signal that lands just before poll() would go
        // unseen until a key; ticks then bound that wait.
        const int timeoutMs = fds[1].fd >= 0 ? -1 : kStopTickMs;
        if (poll(fds, 2, timeoutMs) < 0) {
            // EINTR: a signal (a resize, or a stop that readKey now reports).
            if (errno == EINTR) continue;
            throw FatalError(std::string("waiting for a key failed: ") + std::strerror(errno));
        }
        hungUp = (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    }
}

}  // namespace ecm::posix
