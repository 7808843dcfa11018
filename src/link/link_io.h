// What the link borrows for one call: the serial port, the check pacer, a
// callback run before every check of the receive buffer (the program reads
// the keyboard and shows the screen there, and may end from inside it by
// throwing), one run once a sweep's request is out, and the two numbers the
// waits and the request bytes are paced by.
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
    // Run once each of a sweep's requests is out, before that block's
    // progress line is written (the program reads the keys and shows the last
    // block there, while the reply is on its way). May be empty.
    std::function<void()> afterRequest;
};

}  // namespace ecm
