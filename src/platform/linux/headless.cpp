#include "platform/linux/headless.h"

#include <poll.h>
#include <unistd.h>

#include "platform/linux/stop_signal.h"
#include "platform/linux/whole_write.h"
#include "screen/display_text.h"

namespace ecm::posix {

bool StopSignalKeyboard::readKey(Key& key) {
    const int signal = pendingStopSignal();
    if (signal == 0) return false;
    key = Key{Key::Kind::Stop, static_cast<char>(signal)};
    return true;
}

Key StopSignalKeyboard::waitKey() {
    Key key;
    while (!readKey(key)) {
        pollfd wake{stopSignalFd(), POLLIN, 0};
        // EINTR is the signal itself, looked at next; without the pipe the
        // signal is still seen within the second.
        static_cast<void>(poll(&wake, 1, 1000));
        static_cast<void>(takeSuspendRequest());  // a Ctrl-Z only empties the pipe here
    }
    return key;
}

void tellOnStandardError(const std::string& line) {
    // stderr gone (a closed pipe): nobody is left to tell.
    static_cast<void>(writeWhole(STDERR_FILENO, "ecmlink: " + escapedReportLines(line) + "\n"));
}

}  // namespace ecm::posix
