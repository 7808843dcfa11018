#include "platform/linux/key_decoding.h"

#define NCURSES_NOMACROS
#include <curses.h>

namespace ecm::posix {
namespace {

constexpr int kEscape = 27;
constexpr int kDelete = 127;
constexpr int kCtrlH = 8;

bool isPrintableAscii(int code) {
    return code >= 0x20 && code <= 0x7E;
}

// ECMA-48 control sequence: parameter and intermediate bytes, then one final byte.
bool isCsiParameterOrIntermediate(int code) {
    return code >= 0x20 && code <= 0x3F;
}
bool isCsiFinal(int code) {
    return code >= 0x40 && code <= 0x7E;
}

}  // namespace

Key decodeKey(int code) {
    switch (code) {
        case '\n':
        case '\r':
        case KEY_ENTER:
            return Key{Key::Kind::Enter, 0};
        case KEY_BACKSPACE:
        case kDelete:
        case kCtrlH:
            return Key{Key::Kind::Backspace, 0};
        default:
            break;
    }
    if (isPrintableAscii(code)) return Key{Key::Kind::Char, static_cast<char>(code)};
    // A byte of a UTF-8 character (curses hands them over one by one): typed
    // file names keep their letters; as a command key it is dropped.
    if (code >= 0x80 && code <= 0xFF) return Key{Key::Kind::Char, static_cast<char>(code)};
    return Key{Key::Kind::NoCharacter, 0};
}

Key KeyDecoder::decode(int code, std::chrono::milliseconds now) {
    // A sequence that went quiet is over: what comes now is a new key.
    if (state_ != Escape::None && now - last_ > kEscapeSequenceGap) state_ = Escape::None;
    last_ = now;
    const Key none{Key::Kind::NoCharacter, 0};

    if (code == kEscape) {
        // A second Escape (Alt+Escape, or Escape then an Alt+key) starts afresh.
        state_ = Escape::AfterEsc;
        return none;
    }
    switch (state_) {
        case Escape::None:
            return decodeKey(code);
        case Escape::AfterEsc:
            // ESC [ opens a control sequence, ESC O a single shift; anything else
            // after ESC is an Alt+key and gives no character.
            state_ = code == '[' ? Escape::InCsi : code == 'O' ? Escape::AfterSs3 : Escape::None;
            return none;
        case Escape::InCsi:
            if (isCsiParameterOrIntermediate(code)) return none;
            state_ = Escape::None;
            if (isCsiFinal(code)) return none;
            // A byte that cannot belong to the sequence cuts it short and counts
            // on its own (Enter typed right after a broken sequence still ends a line).
            return decodeKey(code);
        case Escape::AfterSs3:
            state_ = Escape::None;
            return none;
    }
    return none;
}

}  // namespace ecm::posix
