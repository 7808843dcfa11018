#include "app/key_command.h"

#include <string>

#include "app/context.h"
#include "app/program_end.h"
#include "screen/number_text.h"

namespace ecm {

bool isCommandKey(const Key& key) {
    if (key.kind != Key::Kind::Char) return false;
    const std::string text(1, key.ch);
    if (leadingNumber(text) > 0) return true;
    return text == "L" || text == "l" || text == "D" || text == "d";
}

void readKeyCommand(Context& ctx) {
    ctx.platform.display.present(ctx.screen);
    readKeyCommandWithoutPresent(ctx);
}

void readKeyCommandWithoutPresent(Context& ctx) {
    Key key;
    if (!ctx.platform.keyboard.readKey(key)) return;
    if (key.kind == Key::Kind::Stop) quitProgram(ctx, 128 + static_cast<unsigned char>(key.ch));
    if (key.kind == Key::Kind::Char && (key.ch == 'Q' || key.ch == 'q')) quitProgram(ctx, 0);
    if (isCommandKey(key)) ctx.state.commandKey = std::string(1, key.ch);
}

void quitProgram(Context&, int exitStatus) {
    // Only thrown: what a quit closes and shows is done once the wait that
    // read the key has unwound (runToEnd), not inside it.
    throw ProgramEnd{exitStatus};
}

}  // namespace ecm
