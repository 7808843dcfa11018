// Turns the codes that curses getch() returns into the program's keys.
// decodeKey() maps one code; KeyDecoder adds the rule that bytes following an
// Escape (an Alt+key, or an escape sequence curses did not recognise) are never
// read as characters. Both are pure: the time of each code is an argument.
#pragma once

#include <chrono>

#include "platform/seams.h"

namespace ecm::posix {

// One getch() code on its own: Enter, Backspace, a printable ASCII character
// or a byte of 0x80 to 0xFF (part of a UTF-8 character) as Char, or
// NoCharacter for everything else (function and arrow keys, Escape, other
// control bytes).
Key decodeKey(int code);

// Bytes that belong to an escape sequence arrive within this time of the byte
// before them; a terminal sends a whole sequence in one write.
inline constexpr std::chrono::milliseconds kEscapeSequenceGap{50};

class KeyDecoder {
  public:
    // The key for `code`, read at time `now` (any steady clock). Codes that
    // continue an escape sequence give NoCharacter.
    Key decode(int code, std::chrono::milliseconds now);

  private:
    enum class Escape { None, AfterEsc, InCsi, AfterSs3 };
    Escape state_ = Escape::None;
    std::chrono::milliseconds last_{0};
};

}  // namespace ecm::posix
