// What the Windows console's events mean to the program: a key event from
// ReadConsoleInputW becomes keys (or none), and a console control event
// (Ctrl+C, closing the window, logging off) becomes the stop it stands for.
// Pure: the event's fields are copied into plain structs, so these are tested
// on any machine.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/seams.h"

namespace ecm::windows {

// The fields of a KEY_EVENT_RECORD the decoding uses.
struct ConsoleKeyEvent {
    bool keyDown = true;
    std::uint16_t repeatCount = 1;
    std::uint16_t virtualKey = 0;
    std::uint16_t unicodeChar = 0;
    std::uint32_t controlKeyState = 0;
};

// Values of wincon.h / winuser.h that the decoding names.
inline constexpr std::uint32_t kRightAltPressed = 0x0001;
inline constexpr std::uint32_t kLeftAltPressed = 0x0002;
inline constexpr std::uint32_t kRightCtrlPressed = 0x0004;
inline constexpr std::uint32_t kLeftCtrlPressed = 0x0008;
inline constexpr std::uint16_t kVirtualKeyBack = 0x08;
inline constexpr std::uint16_t kVirtualKeyReturn = 0x0D;

// More copies of one held key than this in a single event are dropped: a key
// held down while the program was busy must not flood it.
inline constexpr int kMostRepeats = 16;

// The key one event stands for, and how many times (0: no key at all - a key
// released, or Shift, Ctrl, Alt, a Windows key or a lock key on its own).
// Enter and Backspace are themselves; printable ASCII is a character; arrows,
// function keys, Escape, control characters, Alt+key and characters outside
// ASCII are keys without a character. AltGr (right Alt with Ctrl) gives the
// character it types, as on a European keyboard.
int decodeKeyEvent(const ConsoleKeyEvent& event, Key& key);

// The keys of each event as the program takes them: as decodeKeyEvent says,
// except that a character beyond ASCII that is typed (not Alt+key) comes as
// its UTF-8 bytes, each a Char key, as on Linux, so a typed file name keeps
// its letters. A character beyond the BMP comes in two events (a surrogate
// pair); the first is held until the second. A lone half is dropped.
class KeyEventDecoder {
  public:
    // Appends the keys of one event.
    void decode(const ConsoleKeyEvent& event, std::vector<Key>& keys);

  private:
    std::uint16_t highSurrogate_ = 0;
};

// The control events of SetConsoleCtrlHandler (wincon.h values).
inline constexpr unsigned long kCtrlCEvent = 0;
inline constexpr unsigned long kCtrlBreakEvent = 1;
inline constexpr unsigned long kCtrlCloseEvent = 2;
inline constexpr unsigned long kCtrlLogoffEvent = 5;
inline constexpr unsigned long kCtrlShutdownEvent = 6;

// The stop a control event stands for, as the number of the POSIX signal that
// means the same (the exit status is 128 plus it, as on Linux): Ctrl+C and
// Ctrl+Break 2 (interrupt), closing the window 1 (hang-up), log-off and
// shut-down 15 (terminate); 0 for an event that is not a stop.
int stopSignalFor(unsigned long controlEvent);

// Whether Windows ends the process as soon as the handler of this event
// returns, so the handler must hold on until the program has closed in order.
bool endsProcessOnReturn(unsigned long controlEvent);

}  // namespace ecm::windows
