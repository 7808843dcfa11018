// The main loop's last step: the current page, drawn from the run's data into
// the screen model once the next request is on its way (app/pending_pass.h), and
// shown on the terminal by the check after that. Key D on page 5 starts the
// memory sweep here instead, right after the page says "Dumping data...", and
// the page is drawn again once it has ended.
#pragma once

#include "screen/pages.h"

namespace ecm {

struct Context;

// What the pages read of the run, as it stands.
PageView pageView(const Context& ctx);

void showPage(Context& ctx);
// The current page into the screen model, now.
void drawCurrentPage(Context& ctx);

}  // namespace ecm
