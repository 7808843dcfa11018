// What the link borrows for one call: the serial port, the check pacer, a
// callback run before every check of the receive buffer (the program reads
// the keyboard there, and may end from inside it by throwing), one run before
// a sweep's request, and the two
// numbers the waits and the request bytes are paced by.
#pragma once

#include <functional>

#include "platform/seams.h"

namespace ecm {

struct LinkIo {
    SerialPort& port;
    CheckPacer& pacer;
    std::function<void()> beforeCheck;  // may be empty
    float waitLimit = 200;              // silent checks per byte (poll) or per block (sweep)
    float delayLoopCount = 0;           // passes of the empty loop between request bytes
    // Run before each of a sweep's requests, before that block's progress line
    // is written (the program reads the keys and shows the last block there).
    // May be empty.
    std::function<void()> beforeRequest;
};

}  // namespace ecm
