#include "platform/windows/console_events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ecm::windows {
namespace {

using Kind = Key::Kind;

ConsoleKeyEvent down(std::uint16_t virtualKey, std::uint16_t ch, std::uint32_t state = 0) {
    return ConsoleKeyEvent{true, 1, virtualKey, ch, state};
}

TEST(DecodeKeyEvent, MapsEachEvent) {
    struct Case {
        const char* what;
        ConsoleKeyEvent event;
        int count;
        Kind kind;
        char ch;
    };
    const Case cases[] = {
        {"letter", down('Q', 'q'), 1, Kind::Char, 'q'},
        {"shifted letter", down('Q', 'Q', 0x0010), 1, Kind::Char, 'Q'},
        {"digit", down('1', '1'), 1, Kind::Char, '1'},
        {"space", down(0x20, ' '), 1, Kind::Char, ' '},
        {"tilde", down(0xC0, '~'), 1, Kind::Char, '~'},
        {"Enter", down(kVirtualKeyReturn, '\r'), 1, Kind::Enter, 0},
        {"keypad Enter", down(kVirtualKeyReturn, '\r', 0x0100), 1, Kind::Enter, 0},
        {"Backspace", down(kVirtualKeyBack, '\b'), 1, Kind::Backspace, 0},
        // Arrows, function keys, Home, Delete and Escape give no character.
        {"left arrow", down(0x25, 0, 0x0100), 1, Kind::NoCharacter, 0},
        {"F1", down(0x70, 0), 1, Kind::NoCharacter, 0},
        {"F12", down(0x7B, 0), 1, Kind::NoCharacter, 0},
        {"Home", down(0x24, 0), 1, Kind::NoCharacter, 0},
        {"Delete", down(0x2E, 0), 1, Kind::NoCharacter, 0},
        {"Escape", down(0x1B, 0x1B), 1, Kind::NoCharacter, 0},
        {"Tab", down(0x09, '\t'), 1, Kind::NoCharacter, 0},
        // Ctrl+letter types a control character; Alt+letter is a shortcut.
        {"Ctrl+D", down('D', 0x04, kLeftCtrlPressed), 1, Kind::NoCharacter, 0},
        {"Alt+Q", down('Q', 'q', kLeftAltPressed), 1, Kind::NoCharacter, 0},
        // AltGr (right Alt with Ctrl) types the character, e.g. a backslash.
        {"AltGr backslash", down(0xDB, '\\', kRightAltPressed | kLeftCtrlPressed), 1, Kind::Char,
         '\\'},
        // Characters outside ASCII.
        {"e acute", down(0xDE, 0x00E9), 1, Kind::NoCharacter, 0},
        {"euro", down('E', 0x20AC, kRightAltPressed | kLeftCtrlPressed), 1, Kind::NoCharacter, 0},
        // A held key repeats, within a bound.
        {"held 3", ConsoleKeyEvent{true, 3, '1', '1', 0}, 3, Kind::Char, '1'},
        {"held long", ConsoleKeyEvent{true, 500, '1', '1', 0}, kMostRepeats, Kind::Char, '1'},
        {"repeat 0", ConsoleKeyEvent{true, 0, '1', '1', 0}, 1, Kind::Char, '1'},
    };
    for (const Case& c : cases) {
        Key key{Kind::Stop, 'x'};
        EXPECT_EQ(decodeKeyEvent(c.event, key), c.count) << c.what;
        EXPECT_EQ(key.kind, c.kind) << c.what;
        EXPECT_EQ(key.ch, c.ch) << c.what;
    }
}

TEST(DecodeKeyEvent, ReleasesAndModifiersAloneAreNoKey) {
    const ConsoleKeyEvent events[] = {
        ConsoleKeyEvent{false, 1, 'Q', 'q', 0},  // release
        down(0x10, 0, 0x0010),
        down(0x11, 0, kLeftCtrlPressed),  // Shift, Ctrl
        down(0x12, 0, kLeftAltPressed),
        down(0x14, 0),  // Alt, Caps Lock
        down(0x5B, 0),
        down(0x90, 0),
        down(0xA1, 0),  // Windows key, Num Lock, right Shift
    };
    for (const ConsoleKeyEvent& event : events) {
        Key key{Kind::Char, 'z'};
        EXPECT_EQ(decodeKeyEvent(event, key), 0) << event.virtualKey;
        EXPECT_EQ(key.kind, Kind::Char) << "left as it was";
    }
}

// The bytes of the Char keys, with '#' for any other key.
std::string typed(KeyEventDecoder& decoder, const std::vector<ConsoleKeyEvent>& events) {
    std::vector<Key> keys;
    for (const ConsoleKeyEvent& event : events) decoder.decode(event, keys);
    std::string text;
    for (const Key& key : keys) text += key.kind == Kind::Char ? key.ch : '#';
    return text;
}

TEST(KeyEventDecoder, CharactersBeyondAsciiComeAsTheirUtf8Bytes) {
    struct Case {
        const char* what;
        std::vector<ConsoleKeyEvent> events;
        std::string expected;
    };
    const ConsoleKeyEvent release{false, 1, 0xDE, 0x00E9, 0};
    const Case cases[] = {
        {"ASCII as before", {down('Q', 'q'), down(kVirtualKeyReturn, '\r')}, "q#"},
        {"e acute", {down(0xDE, 0x00E9), release}, "\xc3\xa9"},
        {"euro through AltGr",
         {down('E', 0x20AC, kRightAltPressed | kLeftCtrlPressed)},
         "\xe2\x82\xac"},
        {"held u umlaut", {ConsoleKeyEvent{true, 2, 0xBA, 0x00FC, 0}}, "\xc3\xbc\xc3\xbc"},
        // A character beyond the BMP in two events, with a release between them.
        {"car",
         {down(0xE7, 0xD83D), ConsoleKeyEvent{false, 1, 0xE7, 0xD83D, 0}, down(0xE7, 0xDE97)},
         "\xf0\x9f\x9a\x97"},
        // Halves on their own, and a pair broken by another key, give nothing.
        {"lone low half", {down(0xE7, 0xDE97)}, ""},
        {"broken pair", {down(0xE7, 0xD83D), down('A', 'a'), down(0xE7, 0xDE97)}, "a"},
        // Alt+key stays a shortcut, and C1 controls are no characters.
        {"Alt+e acute", {down(0xDE, 0x00E9, kLeftAltPressed)}, "#"},
        {"C1 control", {down(0, 0x009B)}, "#"},
    };
    for (const Case& c : cases) {
        KeyEventDecoder decoder;
        EXPECT_EQ(typed(decoder, c.events), c.expected) << c.what;
    }
}

TEST(StopSignal, ControlEventsMeanTheSignalsOfLinux) {
    EXPECT_EQ(stopSignalFor(kCtrlCEvent), 2);
    EXPECT_EQ(stopSignalFor(kCtrlBreakEvent), 2);
    EXPECT_EQ(stopSignalFor(kCtrlCloseEvent), 1);
    EXPECT_EQ(stopSignalFor(kCtrlLogoffEvent), 15);
    EXPECT_EQ(stopSignalFor(kCtrlShutdownEvent), 15);
    EXPECT_EQ(stopSignalFor(3), 0);
    EXPECT_EQ(stopSignalFor(99), 0);
    // Windows ends the process when these handlers return; Ctrl+C it does not.
    EXPECT_TRUE(endsProcessOnReturn(kCtrlCloseEvent));
    EXPECT_TRUE(endsProcessOnReturn(kCtrlShutdownEvent));
    EXPECT_FALSE(endsProcessOnReturn(kCtrlCEvent));
    EXPECT_FALSE(endsProcessOnReturn(kCtrlBreakEvent));
}

}  // namespace
}  // namespace ecm::windows
