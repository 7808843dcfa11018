/*
 * Yields a usable page token: the one on disk when it passes every check, else a fresh one from
 * newToken(), written back when there is a path. keptToken drives it, and an empty string from
 * readKept, for a missing file as for an unfit one, is what sends it on to making a token. Trouble
 * reading is only noted in `why`, while trouble writing ends the call with a Failure.
 */
#include "cli/kept_token.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "live/live_server.h"

namespace ecm::ecmlog {

namespace {

constexpr std::size_t kTokenDigits = 32;

// errno is copied before the message is built, since the calls that build it may change it.
Failure systemFailure(const std::string& what, const std::string& path) {
    const int error = errno;
    return Failure{"cannot " + what + " " + path + ": " + std::strerror(error), error};
}

bool isToken(const std::string& text) {
    return text.size() == kTokenDigits &&
           text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The folders up to `path`'s, made as needed, only the user's own.
Status makeFolders(const std::string& path) {
    // Starting at 1 skips a leading slash; /a/b/t makes /a, then /a/b, and leaves t alone. A
    // folder already there passes with EEXIST and keeps its mode.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return systemFailure("make the folder", folder);
    }
    return {};
}

// The kept token, empty with none; `why` says what was wrong with a file
// that is there but cannot be used.
std::string readKept(const std::string& path, std::string& why) {
    // With O_NOFOLLOW a symbolic link at the name fails to open, so it counts as unreadable and
    // not as absent.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (errno != ENOENT) why = "the kept token (" + path + ") could not be read";
        return {};
    }
    struct stat about {};
    // Room for 32 digits, a newline and a closing zero. A 33rd byte other than a newline stays in
    // the token, and isToken refuses its length.
    char text[kTokenDigits + 2] = {};
    // Asked of the open descriptor, not the path, so the answers are about the same file that is
    // read next.
    const bool own = ::fstat(fd, &about) == 0 && S_ISREG(about.st_mode) &&
                     about.st_uid == ::getuid() && (about.st_mode & 077) == 0;
    const ssize_t n = own ? ::read(fd, text, sizeof text - 1) : -1;
    ::close(fd);
    std::string token(text, n > 0 ? static_cast<std::size_t>(n) : 0);
    if (!token.empty() && token.back() == '\n') token.pop_back();
    if (!own)
        why = "the kept token (" + path + ") could be read by others";
    else if (!isToken(token))
        why = "the kept token (" + path + ") was not one";
    return own && isToken(token) ? token : std::string{};
}

// Written beside it and renamed over it: the file holds the whole token or
// the one before.
Status writeKept(const std::string& path, const std::string& token) {
    if (Status made = makeFolders(path); !made) return made;
    // In the same folder as `path`, so the rename stays within one filesystem and replaces the old
    // file in one step.
    const std::string partial = path + ".new";
    ::unlink(partial.c_str());
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return systemFailure("keep the page's token in", partial);
    const std::string line = token + "\n";
    const bool written =
        ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) &&
        ::fsync(fd) == 0;
    // An empty `problem` stands for success from here on. The failure is built before close(),
    // which could overwrite errno.
    Failure failure = written ? Failure{} : systemFailure("keep the page's token in", partial);
    if (::close(fd) != 0 && written) failure = systemFailure("keep the page's token in", partial);
    // Renamed only after fsync and close have succeeded, so a failed write leaves the earlier
    // token in place.
    if (written && failure.problem.empty() && ::rename(partial.c_str(), path.c_str()) != 0)
        failure = systemFailure("keep the page's token in", path);
    if (!failure.problem.empty()) {
        ::unlink(partial.c_str());
        return failure;
    }
    return {};
}

}  // namespace

std::string keptTokenPath() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/') return std::string(state) + "/ecmlog/page-token";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.local/state/ecmlog/page-token";
    return {};
}

Result<KeptToken> keptToken(const std::string& path, bool renew) {
    KeptToken kept;
    if (!renew && !path.empty()) kept.token = readKept(path, kept.why);
    if (!kept.token.empty()) return kept;
    Result<std::string> made = newToken();
    if (!made) return made.failure();
    kept.token = *made;
    kept.made = true;
    if (renew) kept.why = "pages opened with the old address are now refused";
    // Tested after the token is made, so the caller still gets one; this reason replaces the one
    // set for `renew`.
    if (path.empty()) {
        kept.why = "no home folder to keep it in, so it lasts this run only";
        return kept;
    }
    if (Status written = writeKept(path, kept.token); !written) return written.failure();
    return kept;
}

}  // namespace ecm::ecmlog
