#include "platform/linux/file_place.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>

namespace ecm::posix {
namespace {

// As many links as the kernel follows for one name before it gives ELOOP.
constexpr int kMostLinks = 40;

// The target of the link `path` names, as the kernel would take it: a relative
// target starts in the link's own folder. False when `path` is no link.
bool followLink(std::string& path) {
    char target[PATH_MAX];
    const ssize_t length = readlink(path.c_str(), target, sizeof target);
    // EINVAL: no link; ENOENT: nothing there yet. Either way (and for a failure
    // that opening the name reports in its own words) the name is the place.
    if (length < 0) return false;
    // A target that fills the buffer may be cut short: not followed.
    if (static_cast<std::size_t>(length) == sizeof target) return false;
    const std::string text(target, static_cast<std::size_t>(length));
    const std::size_t slash = path.rfind('/');
    path = text.starts_with('/') || slash == std::string::npos ? text
                                                               : path.substr(0, slash + 1) + text;
    return true;
}

}  // namespace

std::string placeOf(const std::string& name) {
    std::string path = name;
    int links = 0;
    while (links < kMostLinks && followLink(path)) ++links;
    const std::size_t slash = path.rfind('/');
    const std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    char real[PATH_MAX];
    // ENOENT, ENOTDIR, EACCES: no file can be made there either, and create()
    // says why in its own words.
    if (realpath(folder.c_str(), real) == nullptr) return {};
    const std::string resolved = real;
    return (resolved == "/" ? "" : resolved) + "/" + last;
}

}  // namespace ecm::posix
