// drawPage: the header line, the status line and the current page (1 raw bytes,
// 2 and 3 flag bits, 4 derived values and link figures, 5 memory dump, 6-8
// empty), written at fixed positions over what is on the screen. Never clears.
// It writes the screen model only; readKeyCommand brings the terminal up to date.
#pragma once

namespace ecm {

struct Context;

void drawPage(Context& ctx);

}  // namespace ecm
