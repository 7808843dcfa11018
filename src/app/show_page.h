// Step 12 of the main loop: the current page drawn from the run's data into
// the screen model (the next key read shows it on the terminal). Key D on page 5 starts the memory
// sweep here, right after the page says "Dumping data...", and the page is drawn again once it has
// ended.
#pragma once

#include "screen/pages.h"

namespace ecm {

struct Context;

// What the pages read of the run, as it stands.
PageView pageView(const Context& ctx);

void showPage(Context& ctx);

}  // namespace ecm
