// The end of a main-loop pass, done while the next reply is on its way. The
// next request goes out as soon as a reply has been taken, and its reply takes
// 86 ms on the line: a pass's frame is held, and its log row, its page and the
// flag bits the next row carries are done at the next poll's checks, after the
// request, rather than between the reply and the request. The frame counts
// only once the next request's echo has followed it with nothing between (or
// the line has stayed quiet); a byte between them voids it. The rest is done
// in the order the pass would have done it, and before anything acts on what
// it reads: a key that switches logging or the page, a sweep, the end of the
// program.
#pragma once

#include <string>

namespace ecm {

struct Context;

// The held frame judged (watching the line a few milliseconds when no request
// followed it), then the row (may end the program as any row does), the page,
// the flag bits; each once. While the next poll has not yet seen what follows
// the frame, nothing is done.
void finishLastPass(Context& ctx);
// A byte taken from the line between polls: it follows the held frame, if any.
void voidHeldFrame(Context& ctx);
// At the end of the program: the held frame judged without reading keys, then
// the row alone, never throwing. Returns why it could not be written, or empty.
std::string finishLastPassRow(Context& ctx);

}  // namespace ecm
