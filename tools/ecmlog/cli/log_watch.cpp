#include "cli/log_watch.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

namespace ecm::ecmlog {

namespace {

// Filesystems whose writes made elsewhere (another machine, or Windows under
// WSL) raise no notification here: on them a notification could wait for ever.
bool toldOfEveryWrite(const std::string& folder) {
    struct statfs info {};
    if (::statfs(folder.c_str(), &info) != 0) return false;
    constexpr std::int64_t kRemote[] = {
        0x6969,      // NFS
        0x517B,      // SMB
        0xFF534D42,  // CIFS
        0xFE534D42,  // SMB2
        0x65735546,  // FUSE
        0x01021997,  // 9P (WSL's Windows drives)
        0x564C,      // NCP
        0x73757245,  // Coda
        0x7461636F,  // OCFS2
        0x47504653,  // GPFS
        0x00C36400,  // Ceph
        0x6B414653,  // AFS
    };
    for (const std::int64_t remote : kRemote)
        if (static_cast<std::int64_t>(info.f_type) == remote) return false;
    return true;
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool isFolderPath(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// An event with the longest name a folder can hold.
constexpr std::size_t kLongestEvent = sizeof(inotify_event) + NAME_MAX + 1;
constexpr std::uint32_t kNames = IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE;

}  // namespace

LogWatch::LogWatch(std::string path) : path_(std::move(path)) {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) return;  // none to be had: the timed look
    const bool folder = isFolderPath(path_);
    if (!watchFolder(folder ? path_ : folderOf(path_), folder)) {
        stop();
        return;
    }
    if (!folder) watchFile();
}

LogWatch::~LogWatch() {
    stop();
}

void LogWatch::stop() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool LogWatch::watchFolder(const std::string& folder, bool itsWrites) {
    if (!toldOfEveryWrite(folder)) return false;
    folderWatch_ = ::inotify_add_watch(fd_, folder.c_str(), kNames | (itsWrites ? IN_MODIFY : 0));
    return folderWatch_ >= 0;
}

void LogWatch::watchFile() {
    // The same file keeps its watch; another at the name gets its own, and
    // the old one's (a log moved away) is let go. No file yet: the folder's
    // watch tells when one comes.
    const int watch = ::inotify_add_watch(fd_, path_.c_str(), IN_MODIFY);
    if (watch == fileWatch_) return;
    if (fileWatch_ >= 0)
        static_cast<void>(::inotify_rm_watch(fd_, fileWatch_));  // gone with its file already
    fileWatch_ = watch;
}

void LogWatch::take() {
    if (fd_ < 0) return;
    alignas(inotify_event) char buffer[4096];
    bool named = false;
    for (;;) {
        const ssize_t got = ::read(fd_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && errno == EAGAIN) break;
        if (got <= 0) {
            stop();  // cannot be read: told no more, so looked at by time
            return;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            named = named || event->wd == folderWatch_ || (event->mask & IN_Q_OVERFLOW) != 0;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
        // Room left for the longest event: the queue was empty, no read more
        // needed (one that comes now makes the descriptor readable again).
        if (static_cast<std::size_t>(got) + kLongestEvent <= sizeof buffer) break;
    }
    if (named && !isFolderPath(path_)) watchFile();
}

}  // namespace ecm::ecmlog
