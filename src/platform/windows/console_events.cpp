/*
 * Turns console key events into program keys, and control events into signal numbers.
 * KeyEventDecoder::decode handles typed characters from 0xA0 up itself, as UTF-8 bytes, and passes
 * the rest to decodeKeyEvent, whose count says how often the key is appended. The only state kept
 * between calls is a pending high surrogate, so one decoder must see the events in the order they
 * arrive.
 */
#include "platform/windows/console_events.h"

#include <algorithm>
#include <string>

#include "screen/display_text.h"

namespace ecm::windows {
namespace {

// Shift, Ctrl, Alt, Caps Lock, the Windows keys, Num Lock, Scroll Lock and
// their left/right forms (winuser.h VK_ values).
bool isModifierOrLock(std::uint16_t virtualKey) {
    switch (virtualKey) {
        case 0x10:
        case 0x11:
        case 0x12:
        case 0x14:
        case 0x5B:
        case 0x5C:
        case 0x90:
        case 0x91:
        case 0xA0:
        case 0xA1:
        case 0xA2:
        case 0xA3:
        case 0xA4:
        case 0xA5:
            return true;
        default:
            return false;
    }
}

}  // namespace

int decodeKeyEvent(const ConsoleKeyEvent& event, Key& key) {
    if (!event.keyDown || isModifierOrLock(event.virtualKey)) return 0;
    // A repeat count of 0 still gives one key; 40 gives 16.
    const int count = std::clamp<int>(event.repeatCount, 1, kMostRepeats);
    const std::uint16_t ch = event.unicodeChar;
    const bool alt = (event.controlKeyState & (kLeftAltPressed | kRightAltPressed)) != 0;
    const bool ctrl = (event.controlKeyState & (kLeftCtrlPressed | kRightCtrlPressed)) != 0;
    // Alt+key is a menu shortcut, not typing; AltGr (Alt with Ctrl) types.
    const bool typed = !(alt && !ctrl) && ch >= 0x20 && ch <= 0x7E;

    // Tested before `typed`, so Enter and Backspace keep their meaning with Alt held.
    if (event.virtualKey == kVirtualKeyReturn || ch == '\r') {
        key = Key{Key::Kind::Enter, 0};
    } else if (event.virtualKey == kVirtualKeyBack || ch == '\b') {
        key = Key{Key::Kind::Backspace, 0};
    } else if (typed) {
        key = Key{Key::Kind::Char, static_cast<char>(ch)};
    } else {
        key = Key{Key::Kind::NoCharacter, 0};
    }
    return count;
}

void KeyEventDecoder::decode(const ConsoleKeyEvent& event, std::vector<Key>& keys) {
    const std::uint16_t unit = event.unicodeChar;
    const bool alt = (event.controlKeyState & (kLeftAltPressed | kRightAltPressed)) != 0;
    const bool ctrl = (event.controlKeyState & (kLeftCtrlPressed | kRightCtrlPressed)) != 0;
    const bool typedBeyondAscii = event.keyDown && unit >= 0xA0 && !(alt && !ctrl);
    // Key releases take this branch too, but leave a held first half in place, so one arriving
    // between the halves does not break the pair.
    if (!typedBeyondAscii) {
        // Anything else ends a pair that was begun.
        if (event.keyDown && !isModifierOrLock(event.virtualKey)) highSurrogate_ = 0;
        Key key;
        // A count of 0 leaves `key` as it was, and nothing is appended.
        for (int n = decodeKeyEvent(event, key); n > 0; --n) keys.push_back(key);
        return;
    }
    char32_t character = unit;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        highSurrogate_ = unit;  // the character's first half; the second follows
        return;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
        if (highSurrogate_ == 0) return;
        // Each half carries ten bits: 0xD83D then 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        character =
            0x10000 + ((static_cast<char32_t>(highSurrogate_) - 0xD800) << 10) + (unit - 0xDC00);
    }
    // Cleared after a plain character too, so a stale first half cannot join a later second one.
    highSurrogate_ = 0;
    std::string bytes;
    appendUtf8(bytes, character);
    const int count = std::clamp<int>(event.repeatCount, 1, kMostRepeats);
    // The whole byte sequence is repeated, not each byte in turn, or the UTF-8 would be broken.
    for (int n = 0; n < count; ++n)
        for (const char byte : bytes) keys.push_back(Key{Key::Kind::Char, byte});
}

int stopSignalFor(unsigned long controlEvent) {
    switch (controlEvent) {
        case kCtrlCEvent:
        case kCtrlBreakEvent:
            return 2;
        case kCtrlCloseEvent:
            return 1;
        case kCtrlLogoffEvent:
        case kCtrlShutdownEvent:
            return 15;
        default:
            return 0;
    }
}

bool endsProcessOnReturn(unsigned long controlEvent) {
    return controlEvent == kCtrlCloseEvent || controlEvent == kCtrlLogoffEvent ||
           controlEvent == kCtrlShutdownEvent;
}

}  // namespace ecm::windows
