#include "platform/linux/whole_write.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace ecm::posix {

Status writeWhole(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) continue;  // a signal came before a byte went
            return Failure{std::strerror(errno), errno};
        }
        // A short count: a signal or a full pipe came part-way.
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

}  // namespace ecm::posix
