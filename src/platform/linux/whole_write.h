// Writes that go all the way. The stop signals' handlers are installed without
// SA_RESTART, so that a wait wakes at once; any write(2) may then return EINTR
// before a byte went, or a short count part-way. writeWhole() goes round again
// after either, until every byte is out or a real failure comes.
#pragma once

#include <string_view>

#include "platform/failure.h"

namespace ecm::posix {

// Writes all of `text` to `fd`. A failure carries the errno of the one that
// stopped it (EIO on a terminal that hung up, EPIPE on a reader that went
// away, ENOSPC) and its text.
Status writeWhole(int fd, std::string_view text);

}  // namespace ecm::posix
