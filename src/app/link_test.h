// The link-test screen: the wiring instructions, and one data-stream poll with
// its whole exchange shown for every key 1, until key 2 leaves for the main
// loop. Nothing these polls receive reaches the channels, counters or log.
#pragma once

namespace ecm {

struct Context;

// One pass of the loop; returns false when key 2 was taken (the screen is then
// cleared and phase is Running).
bool linkTestPass(Context& ctx);
// Runs passes until key 2.
void runLinkTest(Context& ctx);

}  // namespace ecm
