#include "platform/linux/key_decoding.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#define NCURSES_NOMACROS
#include <curses.h>

namespace ecm::posix {
namespace {

using Kind = Key::Kind;
using std::chrono::milliseconds;

Key charKey(char ch) {
    return Key{Kind::Char, ch};
}
const Key kNone{Kind::NoCharacter, 0};
const Key kEnter{Kind::Enter, 0};
const Key kBackspace{Kind::Backspace, 0};

bool sameKey(const Key& a, const Key& b) {
    return a.kind == b.kind && a.ch == b.ch;
}

TEST(DecodeKey, MapsEachCodeOnItsOwn) {
    struct Case {
        int code;
        Key expected;
    };
    const Case cases[] = {
        // Keys that curses decoded from escape sequences give no character.
        {KEY_LEFT, kNone},
        {KEY_RIGHT, kNone},
        {KEY_HOME, kNone},
        {KEY_F(1), kNone},
        {KEY_F(12), kNone},
        {KEY_DC, kNone},
        // A bare Escape, and other control bytes (Ctrl+C, Tab, NUL, 31).
        {27, kNone},
        {3, kNone},
        {9, kNone},
        {0, kNone},
        {31, kNone},
        // Bytes of 0x80 and above (parts of UTF-8 characters) come through as
        // they are, for typed file names; command keys they never are.
        {0x80, charKey('\x80')},
        {0xC3, charKey('\xC3')},
        {0xFF, charKey('\xFF')},
        {0x100, kNone},
        // Printable ASCII, both ends of the range included.
        {'D', charKey('D')},
        {'q', charKey('q')},
        {'Q', charKey('Q')},
        {'1', charKey('1')},
        {' ', charKey(' ')},
        {'~', charKey('~')},
        // Enter as line feed, carriage return (nonl mode) and keypad Enter.
        {10, kEnter},
        {13, kEnter},
        {KEY_ENTER, kEnter},
        // Backspace as the curses key, DEL and Ctrl+H.
        {127, kBackspace},
        {KEY_BACKSPACE, kBackspace},
        {8, kBackspace},
    };
    for (const Case& c : cases) {
        const Key key = decodeKey(c.code);
        EXPECT_TRUE(sameKey(key, c.expected))
            << "code " << c.code << " gave kind " << static_cast<int>(key.kind) << " ch "
            << static_cast<int>(key.ch);
    }
}

TEST(KeyDecoder, NeverReadsEscapeSequencesAsCharacters) {
    struct Step {
        int code;
        int ms;
        Key expected;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"plain keys pass through",
         {{'a', 0, charKey('a')}, {13, 1, kEnter}, {127, 2, kBackspace}}},
        {"Alt+q is not q; a later q is",
         {{27, 0, kNone}, {'q', 0, kNone}, {'q', 100, charKey('q')}}},
        {"an unknown control sequence is swallowed up to its final byte",
         {{27, 0, kNone},
          {'[', 0, kNone},
          {'1', 0, kNone},
          {';', 0, kNone},
          {'5', 0, kNone},
          {'X', 0, kNone},
          {'a', 0, charKey('a')}}},
        {"bracketed-paste start",
         {{27, 0, kNone},
          {'[', 0, kNone},
          {'2', 0, kNone},
          {'0', 0, kNone},
          {'0', 0, kNone},
          {'~', 0, kNone},
          {'1', 0, charKey('1')}}},
        {"single shift: ESC O P is one key",
         {{27, 0, kNone}, {'O', 0, kNone}, {'P', 0, kNone}, {'P', 0, charKey('P')}}},
        {"Alt+Up as ESC ESC [ A",
         {{27, 0, kNone},
          {27, 0, kNone},
          {'[', 0, kNone},
          {'A', 0, kNone},
          {'L', 1, charKey('L')}}},
        {"Alt+Left as ESC then a decoded arrow",
         {{27, 0, kNone}, {KEY_LEFT, 0, kNone}, {'1', 0, charKey('1')}}},
        {"a byte outside the sequence cuts it short and counts",
         {{27, 0, kNone}, {'[', 0, kNone}, {13, 0, kEnter}, {'x', 0, charKey('x')}}},
        // The gap rule: 50 ms after the last byte still belongs, 51 ms does not.
        {"Escape, then a key 50 ms later: still taken as Alt+key",
         {{27, 0, kNone}, {'1', 50, kNone}}},
        {"Escape, then a key 51 ms later: a key of its own",
         {{27, 0, kNone}, {'1', 51, charKey('1')}}},
        {"the gap counts from the previous byte of the sequence",
         {{27, 0, kNone},
          {'[', 40, kNone},
          {'1', 80, kNone},
          {'A', 120, kNone},
          {'A', 121, charKey('A')}}},
        {"a sequence that went quiet leaves the next byte alone",
         {{27, 0, kNone}, {'[', 0, kNone}, {'5', 200, charKey('5')}}},
    };
    for (const Case& c : cases) {
        KeyDecoder decoder;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            const Key key = decoder.decode(step.code, milliseconds(step.ms));
            EXPECT_TRUE(sameKey(key, step.expected))
                << c.what << ": step " << i << " (code " << step.code << ") gave kind "
                << static_cast<int>(key.kind) << " ch " << static_cast<int>(key.ch);
        }
    }
}

}  // namespace
}  // namespace ecm::posix
