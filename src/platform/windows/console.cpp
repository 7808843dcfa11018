#include "platform/windows/console.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "platform/windows/console_cells.h"
#include "platform/windows/console_colours.h"
#include "platform/windows/console_events.h"
#include "platform/windows/stop_event.h"
#include "platform/windows/system_text.h"
#include "screen/console_text.h"

namespace ecm::windows {
namespace {

constexpr DWORD kInputBatch = 64;
// Room for a log name pasted at the prompt whole (the answer takes up to
// 20 rows of 80 characters, up to 4 UTF-8 bytes each): a paste arrives in
// one burst, before the program reads its first key. A backlog longer than
// this means keys were hammered while the program was busy; older ones are
// dropped.
constexpr std::size_t kMostQueuedKeys = 20 * 80 * 4;

void require(BOOL ok, const char* what) {
    if (!ok)
        throw FatalError(std::string("console: ") + what +
                         " failed: " + systemMessage(GetLastError()));
}

}  // namespace

WinConsole::WinConsole() {
    input_ = GetStdHandle(STD_INPUT_HANDLE);
    userBuffer_ = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD outputMode = 0;
    if (input_ == nullptr || input_ == INVALID_HANDLE_VALUE ||
        !GetConsoleMode(input_, &originalInputMode_))
        throw FatalError("standard input is not a console (" + systemMessage(GetLastError()) +
                         "): start ecmlink.exe in a console window, not with redirected input");
    if (userBuffer_ == nullptr || userBuffer_ == INVALID_HANDLE_VALUE ||
        !GetConsoleMode(userBuffer_, &outputMode))
        throw FatalError("standard output is not a console (" + systemMessage(GetLastError()) +
                         "): start ecmlink.exe in a console window, not with redirected output");
    CONSOLE_SCREEN_BUFFER_INFO info{};
    require(GetConsoleScreenBufferInfo(userBuffer_, &info), "reading the screen buffer");
    consoleAttributes_ = info.wAttributes;

    // Keys one by one, Ctrl+C to the control handler, size changes reported;
    // no Quick Edit, whose selection would freeze the program's output.
    require(SetConsoleMode(input_,
                           ENABLE_PROCESSED_INPUT | ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS),
            "setting the input mode");
    open_ = true;
    try {
        buffer_ = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            CONSOLE_TEXTMODE_BUFFER, nullptr);
        if (buffer_ != INVALID_HANDLE_VALUE && buffer_ != nullptr) {
            ownBuffer_ = true;
            // As large as the window, so the window shows all of it and nothing scrolls.
            const COORD windowSize{
                static_cast<SHORT>(info.srWindow.Right - info.srWindow.Left + 1),
                static_cast<SHORT>(info.srWindow.Bottom - info.srWindow.Top + 1)};
            // Refused: a larger buffer works too.
            static_cast<void>(SetConsoleScreenBufferSize(buffer_, windowSize));
            require(SetConsoleActiveScreenBuffer(buffer_), "showing the program's screen");
        } else {
            // No buffer of our own: draw on the user's, which then keeps the last screen.
            buffer_ = userBuffer_;
        }
        // Only a start colour.
        static_cast<void>(SetConsoleTextAttribute(buffer_, consoleAttributes_));
        // Virtual-terminal sequences are only used for blinking. A console
        // that refuses the mode (before Windows 10), or takes it and stores
        // the sequences as cells (Wine), shows blinking text steady instead.
        virtualTerminal_ =
            SetConsoleMode(buffer_, ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING) !=
                FALSE &&
            sequencesProcessed();
        if (!virtualTerminal_)  // refused: processed output is the default anyway
            static_cast<void>(SetConsoleMode(buffer_, ENABLE_PROCESSED_OUTPUT));
        showCursor(false);
    } catch (...) {
        close();
        throw;
    }
}

// Writes a sequence that moves nothing and sees whether the cursor stayed put.
// What it may leave in the cells goes at the first frame, which clears the
// whole window.
bool WinConsole::sequencesProcessed() {
    const Area area = windowArea();
    const COORD at{area.left, area.top};
    require(SetConsoleCursorPosition(buffer_, at), "moving the cursor");
    constexpr wchar_t kProbe[] = L"\x1b[25m";
    DWORD written = 0;
    if (!WriteConsoleW(buffer_, kProbe, static_cast<DWORD>(std::size(kProbe) - 1), &written,
                       nullptr))
        return false;
    CONSOLE_SCREEN_BUFFER_INFO info{};
    require(GetConsoleScreenBufferInfo(buffer_, &info), "reading the cursor");
    return sequenceProcessed(at.X, info.dwCursorPosition.X, info.dwCursorPosition.Y != at.Y);
}

WinConsole::~WinConsole() {
    close();
}

void WinConsole::close() {
    if (!open_) return;
    open_ = false;
    // Nobody is left to tell if these fail: the console itself is the reader.
    static_cast<void>(SetConsoleMode(input_, originalInputMode_));
    if (ownBuffer_) {
        static_cast<void>(SetConsoleActiveScreenBuffer(userBuffer_));
        static_cast<void>(CloseHandle(buffer_));
        buffer_ = userBuffer_;
        ownBuffer_ = false;
        // The program's last words stay readable in the user's own buffer.
        const std::wstring wide = widen(platform::lastScreenText(shown_, true, consoleCellWidth));
        DWORD written = 0;
        std::wstring withReturns;
        for (const wchar_t ch : wide) {
            if (ch == L'\n') withReturns.push_back(L'\r');
            withReturns.push_back(ch);
        }
        static_cast<void>(WriteConsoleW(userBuffer_, withReturns.data(),
                                        static_cast<DWORD>(withReturns.size()), &written, nullptr));
    } else {
        static_cast<void>(SetConsoleTextAttribute(userBuffer_, consoleAttributes_));
        CONSOLE_CURSOR_INFO cursor{};
        if (GetConsoleCursorInfo(userBuffer_, &cursor)) {
            cursor.bVisible = TRUE;
            static_cast<void>(SetConsoleCursorInfo(userBuffer_, &cursor));
        }
    }
}

WinConsole::Area WinConsole::windowArea() const {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    require(GetConsoleScreenBufferInfo(buffer_, &info), "reading the window size");
    Area area;
    area.left = info.srWindow.Left;
    area.top = info.srWindow.Top;
    area.rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    area.columns = info.srWindow.Right - info.srWindow.Left + 1;
    return area;
}

void WinConsole::present(const ConsoleText& screen) {
    if (!open_) return;
    cursorRow_ = screen.cursorRow();
    cursorColumn_ = screen.cursorColumn();
    if (!fullRedraw_ && screen.version() == shownVersion_) return;
    draw(platform::snapshot(screen), fullRedraw_);
    shownVersion_ = screen.version();
}

void WinConsole::draw(const platform::ScreenCells& wanted, bool everything) {
    const Area area = windowArea();
    const platform::ViewLayout layout = platform::layoutFor(area.rows, area.columns);
    const std::vector<platform::CellRun> runs =
        everything ? platform::wholeArea(layout.rows, layout.columns)
                   : platform::changedCells(shown_, wanted, layout.rows, layout.columns);
    shown_ = wanted;
    fullRedraw_ = false;
    if (everything) {
        // The whole window blank in the console's colours: after a resize it may hold anything.
        DWORD done = 0;
        for (int r = 0; r < area.rows; ++r) {
            const COORD at{area.left, static_cast<SHORT>(area.top + r)};
            require(FillConsoleOutputCharacterW(buffer_, L' ', static_cast<DWORD>(area.columns), at,
                                                &done),
                    "clearing the screen");
            require(FillConsoleOutputAttribute(buffer_, consoleAttributes_,
                                               static_cast<DWORD>(area.columns), at, &done),
                    "clearing the screen");
        }
    }
    for (const platform::CellRun& run : runs) writeRun(wanted, run, area);
    if (everything && layout.noticeRow > 0) {
        std::vector<CHAR_INFO> line;
        // The notice in reverse: the console's colours swapped.
        const WORD reversed = static_cast<WORD>(((consoleAttributes_ & 0x0F) << 4) |
                                                ((consoleAttributes_ & 0xF0) >> 4));
        for (const char ch : layout.notice) {
            CHAR_INFO cell{};
            cell.Char.UnicodeChar = consoleCellChar(static_cast<unsigned char>(ch));
            cell.Attributes = reversed;
            line.push_back(cell);
        }
        const SHORT length = static_cast<SHORT>(line.size());
        SMALL_RECT target{area.left, static_cast<SHORT>(area.top + layout.noticeRow - 1),
                          static_cast<SHORT>(area.left + length - 1),
                          static_cast<SHORT>(area.top + layout.noticeRow - 1)};
        if (length > 0)
            require(
                WriteConsoleOutputW(buffer_, line.data(), COORD{length, 1}, COORD{0, 0}, &target),
                "writing the notice");
    }
}

// One run of changed cells: plain cells in one WriteConsoleOutputW each
// stretch, blinking ones (where the console blinks) through sequences.
void WinConsole::writeRun(const platform::ScreenCells& wanted, const platform::CellRun& run,
                          const Area& area) {
    std::vector<CHAR_INFO> cells(static_cast<std::size_t>(run.length));
    std::vector<bool> blinking(static_cast<std::size_t>(run.length));
    for (int i = 0; i < run.length; ++i) {
        const Cell& cell = wanted[run.row - 1][run.column - 1 + i];
        const CellLook look = cellLookFor(cell.colour, consoleAttributes_, virtualTerminal_);
        cells[i].Char.UnicodeChar = consoleCellChar(cell.ch);
        cells[i].Attributes = look.attributes;
        blinking[i] = look.blink;
    }
    int start = 0;
    while (start < run.length) {
        int end = start;
        while (end < run.length && blinking[end] == blinking[start]) ++end;
        const COORD at{static_cast<SHORT>(area.left + run.column - 1 + start),
                       static_cast<SHORT>(area.top + run.row - 1)};
        const SHORT length = static_cast<SHORT>(end - start);
        if (blinking[start]) {
            std::wstring text;
            for (int i = start; i < end; ++i) text.push_back(cells[i].Char.UnicodeChar);
            writeBlinking(text.data(), length, cells[start].Attributes, at);
        } else {
            SMALL_RECT target{at.X, at.Y, static_cast<SHORT>(at.X + length - 1), at.Y};
            require(WriteConsoleOutputW(buffer_, cells.data() + start, COORD{length, 1},
                                        COORD{0, 0}, &target),
                    "writing the screen");
        }
        start = end;
    }
}

void WinConsole::writeBlinking(const wchar_t* text, int length, WORD attributes, COORD at) {
    // The colour is the attribute, as for every other cell; the sequence adds
    // only the blink, and takes it away again after the text.
    require(SetConsoleCursorPosition(buffer_, at), "moving the cursor");
    require(SetConsoleTextAttribute(buffer_, attributes), "setting the colour");
    std::wstring sequence = L"\x1b[5m";
    sequence.append(text, static_cast<std::size_t>(length));
    sequence += L"\x1b[25m";
    DWORD written = 0;
    require(WriteConsoleW(buffer_, sequence.data(), static_cast<DWORD>(sequence.size()), &written,
                          nullptr),
            "writing the screen");
    // Only the start colour of later writes.
    static_cast<void>(SetConsoleTextAttribute(buffer_, consoleAttributes_));
}

void WinConsole::showCursor(bool visible) {
    CONSOLE_CURSOR_INFO cursor{};
    require(GetConsoleCursorInfo(buffer_, &cursor), "reading the cursor");
    if (visible) {
        const Area area = windowArea();
        const int row = std::clamp(cursorRow_, 1, kRows);
        // Column 81 is the model's pending wrap; the cursor shows at column 80.
        const int column = std::clamp(cursorColumn_, 1, kColumns);
        visible = row <= area.rows && column <= area.columns;
        if (visible)
            require(
                SetConsoleCursorPosition(buffer_, COORD{static_cast<SHORT>(area.left + column - 1),
                                                        static_cast<SHORT>(area.top + row - 1)}),
                "moving the cursor");
    }
    cursor.bVisible = visible ? TRUE : FALSE;
    require(SetConsoleCursorInfo(buffer_, &cursor), "showing the cursor");
}

void WinConsole::bell() {
    // FALSE: no sound scheme; there is no other sound to give.
    static_cast<void>(MessageBeep(0xFFFFFFFF));
}

// Takes every waiting input record, so the input handle is signalled again
// only by new input: keys go to the queue, size changes ask for a redraw.
void WinConsole::readInput() {
    for (;;) {
        DWORD waiting = 0;
        if (!GetNumberOfConsoleInputEvents(input_, &waiting) || waiting == 0) return;
        INPUT_RECORD records[kInputBatch];
        DWORD got = 0;
        require(ReadConsoleInputW(input_, records, std::min(waiting, kInputBatch), &got),
                "reading a key");
        for (DWORD i = 0; i < got; ++i) {
            const INPUT_RECORD& record = records[i];
            if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) fullRedraw_ = true;
            if (record.EventType != KEY_EVENT) continue;
            const KEY_EVENT_RECORD& k = record.Event.KeyEvent;
            const ConsoleKeyEvent event{k.bKeyDown != FALSE, k.wRepeatCount, k.wVirtualKeyCode,
                                        static_cast<std::uint16_t>(k.uChar.UnicodeChar),
                                        k.dwControlKeyState};
            std::vector<Key> keys;
            decoder_.decode(event, keys);
            for (const Key& key : keys) {
                if (keys_.size() >= kMostQueuedKeys) keys_.pop_front();
                keys_.push_back(key);
            }
        }
    }
}

bool WinConsole::keysInHand() const {
    return !keys_.empty() || pendingStopSignal() != 0 || (fullRedraw_ && shownVersion_ != 0);
}

bool WinConsole::readKey(Key& key) {
    if (const int signal = pendingStopSignal(); signal != 0) {
        key = Key{Key::Kind::Stop, static_cast<char>(signal)};
        return true;
    }
    if (!open_) return false;
    readInput();
    if (fullRedraw_ && shownVersion_ != 0) draw(shown_, true);
    if (keys_.empty()) return false;
    key = keys_.front();
    keys_.pop_front();
    return true;
}

Key WinConsole::waitKey() {
    // The cursor shows where typed text will go while the program waits for it.
    struct CursorWhileWaiting {
        WinConsole& console;
        explicit CursorWhileWaiting(WinConsole& c) : console(c) { console.showCursor(true); }
        ~CursorWhileWaiting() {
            try {
                console.showCursor(false);
            } catch (const FatalError&) {
                // Leaving the cursor visible is no reason to end the program.
            }
        }
        CursorWhileWaiting(const CursorWhileWaiting&) = delete;
        CursorWhileWaiting& operator=(const CursorWhileWaiting&) = delete;
    } cursor(*this);

    for (;;) {
        Key key;
        if (readKey(key)) return key;
        if (!open_) return Key{Key::Kind::Stop, 0};
        HANDLE handles[2] = {input_, stopEventHandle()};
        const DWORD count = handles[1] != nullptr ? 2 : 1;
        const DWORD result = WaitForMultipleObjects(count, handles, FALSE, INFINITE);
        if (result == WAIT_FAILED)
            throw FatalError("waiting for a key failed: " + systemMessage(GetLastError()));
        showCursor(true);  // a redraw may have moved it
    }
}

}  // namespace ecm::windows
