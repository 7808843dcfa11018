#include "follow/follow_terminal.h"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstring>
#include <thread>

namespace ecm::ecmlog {

namespace {

// The most taken in one look: a long log already written comes in a few looks.
constexpr std::size_t kMostPerLook = std::size_t{4} * 1024 * 1024;

FileStamp stampOf(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
            static_cast<std::uint64_t>(info.st_size)};
}

Failure failureFor(const std::string& path, const char* what, int error) {
    return Failure{"cannot " + std::string(what) + " " + path + ": " + std::strerror(error), error};
}

// The locale's own name as the user set it, for the message.
std::string localeName() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* set = std::getenv(name);
        if (set && *set) return std::string(name) + "=" + set;
    }
    return "no LANG";
}

std::string notUtf8Text() {
    return "follow draws its charts in UTF-8 (braille cells), and this locale (" + localeName() +
           ") is not UTF-8: run it as `LANG=C.UTF-8 ecmlog follow LOG`, or set a UTF-8 locale "
           "(`locale -a` lists them); --serve needs none";
}

volatile std::sig_atomic_t stopSignal = 0;
void noteStop(int) {
    stopSignal = 1;
}
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

LogFileSource::~LogFileSource() {
    if (fd_ >= 0) ::close(fd_);
}

Status LogFileSource::open(LogChunk& chunk) {
    // Non-blocking, so a FIFO put at the name cannot hold the open; read-only
    // and no lock, so ecmlink writes on undisturbed.
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) {
            chunk.missing = true;
            return {};
        }
        return failureFor(path_, "open", errno);
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const int error = errno;
        ::close(fd);
        if (error) return failureFor(path_, "read", error);
        return Failure{path_ + " is not a regular file; name the log ecmlink writes"};
    }
    fd_ = fd;
    stamp_ = stampOf(info);
    offset_ = 0;
    return {};
}

Result<LogChunk> LogFileSource::read() {
    LogChunk chunk;
    if (fd_ >= 0) {
        struct stat byName {};
        if (::stat(path_.c_str(), &byName) != 0) {
            if (errno != ENOENT) return failureFor(path_, "look at", errno);
            chunk.missing = true;  // moved away: the next drive's file is still to come
        } else if (fileWasReplaced(stamp_, stampOf(byName), offset_)) {
            ::close(fd_);
            fd_ = -1;
            chunk.replaced = true;
        }
    }
    const bool opening = fd_ < 0;
    if (opening) {
        if (Status opened = open(chunk); !opened) return opened.failure();
        if (fd_ < 0) return chunk;
    }
    char buffer[64 * 1024];
    while (chunk.bytes.size() < kMostPerLook) {
        const ssize_t got = ::pread(fd_, buffer, sizeof buffer, static_cast<off_t>(offset_));
        if (got < 0) {
            if (errno == EINTR) continue;
            return failureFor(path_, "read", errno);
        }
        if (got == 0) break;
        chunk.bytes.append(buffer, static_cast<std::size_t>(got));
        offset_ += static_cast<std::uint64_t>(got);
        // Short: the end of the file as it is now (the next look takes more).
        if (static_cast<std::size_t>(got) < sizeof buffer) break;
    }
    // Only what a quiet log's state says needs the lock: while rows come they
    // say more than it (the status is "logging"). And reading the list of
    // locks makes the kernel wait for every core to pass a quiescent point,
    // milliseconds in which the row just read would wait to be drawn.
    if (lockOf_ && (opening || chunk.bytes.empty())) writer_ = lockOf_(stamp_);
    chunk.writer = writer_;
    return chunk;
}

StopSignals::StopSignals() {
    stopSignal = 0;
    struct sigaction action {};
    action.sa_handler = noteStop;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
        sigaction(kStopSignals[i], &action, &old_[i]);
}

StopSignals::~StopSignals() {
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
        sigaction(kStopSignals[i], &old_[i], nullptr);
}

bool StopSignals::raised() {
    return stopSignal != 0;
}

Status CursesDisplay::open() {
    if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO))
        return Failure{"follow draws in a terminal: run it in one, or give --serve PORT"};
    std::setlocale(LC_ALL, "");  // braille cells are UTF-8
    if (std::strcmp(::nl_langinfo(CODESET), "UTF-8") != 0) return Failure{notUtf8Text()};
    if (!::initscr()) {
        return Failure{"cannot start the terminal (TERM=" +
                       std::string(std::getenv("TERM") ? std::getenv("TERM") : "") + ")"};
    }
    open_ = true;
    ::cbreak();
    ::noecho();
    ::keypad(stdscr, TRUE);
    ::curs_set(0);
    ::leaveok(stdscr, TRUE);
    // Each refresh in one write, not one for each cursor move: no look for
    // typed keys in the middle of a refresh (a key waits the refresh out),
    // and the library put in its running state, which only the first refresh
    // after an endwin sets (until then it flushes at every move). The pair
    // goes out in microseconds, before anything is drawn.
    ::typeahead(-1);
    ::endwin();
    ::refresh();
    return {};
}

CursesDisplay::~CursesDisplay() {
    if (open_) ::endwin();
}

int CursesDisplay::width() const {
    return COLS;
}
int CursesDisplay::height() const {
    return LINES;
}

namespace {

// A line's change handed to the library: only its cells that changed, where
// that is known, else the whole line over what was there. The last cell of
// the last row is never written (it would scroll the screen); the status
// line is in reverse.
void drawRun(int row, const std::string& line, const CellRun& run, bool whole) {
    std::size_t to = run.toByte;
    if (row == LINES - 1 && to == line.size()) {
        while (to > run.fromByte && (static_cast<unsigned char>(line[to - 1]) & 0xC0) == 0x80) --to;
        if (to > run.fromByte) --to;
    }
    wmove(stdscr, row, run.firstCell);
    if (whole) wclrtoeol(stdscr);
    waddnstr(stdscr, line.c_str() + run.fromByte, static_cast<int>(to - run.fromByte));
    if (row == 0) mvwchgat(stdscr, 0, run.firstCell, whole ? -1 : run.cells, A_REVERSE, 0, nullptr);
}

void drawChange(int row, const std::string& line, const LineChange& change) {
    if (change.whole) {
        drawRun(row, line,
                CellRun{.firstCell = 0, .cells = -1, .fromByte = 0, .toByte = line.size()}, true);
        return;
    }
    for (const CellRun& run : change.runs) drawRun(row, line, run, false);
}

}  // namespace

void CursesDisplay::show(const std::vector<std::string>& lines) {
    // Only what changed is given to the library again: a row changes a few
    // cells of a few lines, and the library's drawing costs by the cell.
    const bool whole = COLS != shownWidth_ || LINES != shownHeight_;
    if (whole) werase(stdscr);
    for (std::size_t row = 0; row < lines.size() && static_cast<int>(row) < LINES; ++row) {
        const bool known = !whole && row < shown_.size();
        const LineChange change = known ? lineChange(shown_[row], lines[row])
                                        : LineChange{.same = false, .whole = true, .runs = {}};
        if (!change.same) drawChange(static_cast<int>(row), lines[row], change);
    }
    for (std::size_t row = lines.size(); !whole && row < shown_.size(); ++row) {
        if (static_cast<int>(row) >= LINES) break;
        wmove(stdscr, static_cast<int>(row), 0);
        wclrtoeol(stdscr);
    }
    wrefresh(stdscr);
    shown_ = lines;
    shownWidth_ = COLS;
    shownHeight_ = LINES;
}

namespace {

int keyOf(int key) {
    switch (key) {
        case KEY_UP:
            return kKeyUp;
        case KEY_DOWN:
            return kKeyDown;
        case KEY_LEFT:
            return kKeyLeft;
        case KEY_RIGHT:
            return kKeyRight;
        case ERR:
        case KEY_RESIZE:
            return -1;
        default:
            return key >= 0 && key < 0x100 ? key : -1;
    }
}

// Rounded up: a wait that ended a hair early would find nothing yet due.
int millisecondsOf(double seconds) {
    return static_cast<int>(std::ceil(seconds * 1000));
}

// Until a change is told, the terminal (where there is one, -1 else) is
// readable, a signal comes or the time is out. A failed poll is a wait cut
// short, no more: the loop looks at the log again either way.
void waitForChange(LogChanges& changes, double seconds, int terminal) {
    pollfd ready[] = {{changes.descriptor(), POLLIN, 0}, {terminal, POLLIN, 0}};
    const nfds_t count = terminal >= 0 ? 2 : 1;
    if (::poll(ready, count, millisecondsOf(seconds)) <= 0) return;
    if (ready[0].revents != 0) changes.take();
}

}  // namespace

int CursesDisplay::keyWithin(double seconds) {
    wtimeout(stdscr, millisecondsOf(seconds));
    return keyOf(wgetch(stdscr));
}

int CursesDisplay::waitForKey(double seconds) {
    if (changes_ == nullptr || !changes_->notifies()) return keyWithin(seconds);
    // Bytes of a key the library read ahead are not seen by the poll: taken first.
    if (keyTaken_) {
        const int key = keyWithin(0);
        keyTaken_ = key >= 0;
        if (keyTaken_) return key;
    }
    waitForChange(*changes_, seconds, STDIN_FILENO);
    // A key, or a resize (whose signal ended the poll) taken from the library.
    const int key = keyWithin(0);
    keyTaken_ = key >= 0;
    return key;
}

int HeadlessDisplay::waitForKey(double seconds) {
    if (changes_ == nullptr || !changes_->notifies()) {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        return -1;
    }
    waitForChange(*changes_, seconds, -1);
    return -1;
}

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace ecm::ecmlog
