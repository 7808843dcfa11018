// The end of a main-loop pass, done while the next reply is on its way. The
// next request goes out as soon as a reply has been taken, and its reply takes
// 86 ms on the line: a pass's log row and page, and the flag bits the next row
// carries, are done at the next poll's first check, after the request, rather
// than between the reply and the request. They are done in the order the pass
// would have done them, and before anything acts on what they read: a key that
// switches logging or the page, a sweep, the end of the program.
#pragma once

#include <string>

namespace ecm {

struct Context;

// The row (may end the program as any row does), the page, the flag bits; each
// once.
void finishLastPass(Context& ctx);
// At the end of the program: the row alone, never throwing. Returns why it
// could not be written, or empty.
std::string finishLastPassRow(Context& ctx);

}  // namespace ecm
