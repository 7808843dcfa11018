// Row 2 of the pages while the port is not open: a frozen page must never
// look like a quiet engine. The text says whether the port was never opened
// or was lost, why, and that ecmlink keeps trying; a long device name is
// shortened in its middle so the reason and the rest always fit the row.
// When the port has no news, the row tells of a line that brings bytes after
// every reply which are no tail the link can learn, so every frame is void.
#pragma once

#include <string>

#include "link/echo_watch.h"
#include "platform/seams.h"

namespace ecm {

// The notice for row 2, at most 80 characters; empty while all is well.
std::string portNoticeText(const PortStatus& port);
// The notice for row 2 about what follows the replies, at most 80 characters;
// empty while the frames are judged.
std::string lineNoticeText(const ReplyTail& tail);
// `text` cut to `width` characters by shortening the device name in it in its
// middle, so what follows the name stays whole; cut at the end only if even
// that is not enough.
std::string fittedAroundDevice(const std::string& text, const std::string& device,
                               std::size_t width);

}  // namespace ecm
