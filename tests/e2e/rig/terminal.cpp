/*
 * Runs a child on a pseudo-terminal and feeds what it writes to libvterm, whose screen the read
 * methods query. Output comes in through pump() alone, which passes each chunk to raw_ and to the
 * emulator; the emulator's callbacks set the alternate-screen flags and queue replies in toChild_.
 * type() and send() add keys to that same queue and flushToChild() writes it out. The waits are
 * loops around pump(), so the screen stands still between them. outputEnded_ marks the end of the
 * pty's output and exitStatus_ the reaping of the child, and either can come first.
 */
#include "rig/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace ecm::e2e {

namespace {

using Clock = std::chrono::steady_clock;
// Longest single poll in waitFor and type, so that a silent child does not keep them from looking
// at their deadline.
constexpr std::chrono::milliseconds kPollSlice{20};
constexpr std::uint32_t kWideContinuation = 0xFFFFFFFFu;  // libvterm's mark

// Encodes one code point in one to four bytes. U+00E9 takes the two-byte branch: 0xC0 | 3 gives C3
// and 0x80 | 0x29 gives A9.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string rightTrimmed(std::string s) {
    // For a string of blanks find_last_not_of returns npos, and npos + 1 wraps to 0, so everything
    // is erased.
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

}  // namespace

// libvterm calls back into the Terminal through these.
struct TerminalCallbacks {
    static int setTermProp(VTermProp prop, VTermValue* value, void* user) {
        auto* t = static_cast<Terminal*>(user);
        if (prop == VTERM_PROP_ALTSCREEN) {
            t->altScreen_ = value->boolean != 0;
            // Stays set after the program has left the alternate screen.
            if (t->altScreen_) t->altScreenUsed_ = true;
        }
        return 1;
    }
    // Replies the emulated terminal sends (device attributes, cursor reports).
    static void output(const char* bytes, size_t length, void* user) {
        // Only queued here, since this runs inside libvterm; pump() writes the queue out after
        // vterm_input_write has returned.
        static_cast<Terminal*>(user)->toChild_.append(bytes, length);
    }
};

namespace {
const VTermScreenCallbacks kScreenCallbacks = {
    .damage = nullptr,
    .moverect = nullptr,
    .movecursor = nullptr,
    .settermprop = &TerminalCallbacks::setTermProp,
    .bell = nullptr,
    .resize = nullptr,
    .sb_pushline = nullptr,
    .sb_popline = nullptr,
};
}  // namespace

int pcColourFromXterm(int xtermIndex) {
    // ANSI order is black red green yellow blue magenta cyan white; PC order
    // swaps red with blue and yellow(brown) with cyan.
    static constexpr int kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    if (xtermIndex >= 0 && xtermIndex < 8) return kAnsiToPc[xtermIndex];
    // Bright colours use the same table plus 8: index 9, bright red, gives 4 + 8 = 12.
    if (xtermIndex >= 8 && xtermIndex < 16) return kAnsiToPc[xtermIndex - 8] + 8;
    return xtermIndex;
}

Terminal::Terminal(const TerminalOptions& options) : rows_(options.rows), cols_(options.cols) {
    if (options.argv.empty()) throw std::invalid_argument("Terminal: no program given");
    if (rows_ < 1 || cols_ < 1) throw std::invalid_argument("Terminal: bad size");

    vt_ = vterm_new(rows_, cols_);
    vterm_set_utf8(vt_, 1);
    // Both callbacks are given this object's address, so a Terminal has to stay where it was
    // built.
    vterm_output_set_callback(vt_, &TerminalCallbacks::output, this);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_set_callbacks(screen_, &kScreenCallbacks, this);
    vterm_screen_reset(screen_, 1);

    EnvVars env = options.env;
    env.insert(env.begin(), {"TERM", "xterm-256color"});
    ExecVector argv(options.argv);
    // If COLUMNS and LINES were passed on, curses programs would believe them rather than the size
    // of the pty.
    ExecVector envp(childEnvironment(env, {"COLUMNS", "LINES"}));
    const std::string program = options.argv.front();
    const std::string workDir = options.workDir;

    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows_);
    size.ws_col = static_cast<unsigned short>(cols_);
    // The slave side becomes the child's standard input, output and error, so the messages printed
    // below on failure appear on the emulated screen.
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ < 0) {
        const int err = errno;
        vterm_free(vt_);
        throw std::system_error(err, std::generic_category(), "forkpty");
    }
    if (pid_ == 0) {
        resetSignalsInChild();
        if (!workDir.empty() && chdir(workDir.c_str()) != 0) {
            dprintf(STDOUT_FILENO, "chdir %s: %s\r\n", workDir.c_str(), strerror(errno));
            _exit(126);
        }
        execvpe(program.c_str(), argv.data(), envp.data());
        dprintf(STDOUT_FILENO, "exec %s: %s\r\n", program.c_str(), strerror(errno));
        _exit(127);
    }
    // Non-blocking, so that a write to a full pty or a read with nothing there returns EAGAIN
    // instead of hanging the test.
    const int flags = fcntl(master_, F_GETFL);
    if (flags < 0 || fcntl(master_, F_SETFL, flags | O_NONBLOCK) < 0) {
        const int err = errno;
        // The destructor does not run when a constructor throws, so the child, the descriptor and
        // the emulator are released here.
        killAndReap(pid_);
        close(master_);
        vterm_free(vt_);
        throw std::system_error(err, std::generic_category(), "fcntl on the pty master");
    }
}

Terminal::~Terminal() {
    if (!exitStatus_) killAndReap(pid_);
    if (master_ >= 0) close(master_);
    vterm_free(vt_);
}

Cell Terminal::cell(int row, int col) const {
    if (row < 1 || row > rows_ || col < 1 || col > cols_)
        throw std::out_of_range("Terminal::cell(" + std::to_string(row) + ", " +
                                std::to_string(col) + ")");
    VTermScreenCell c{};
    // libvterm counts rows and columns from 0.
    vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &c);
    Cell out;
    // A wide character covers two cells; its right half becomes 0, which textAt skips, so the
    // character appears once in the text.
    if (c.chars[0] == kWideContinuation)
        out.ch = 0;
    else if (c.chars[0] != 0)
        out.ch = static_cast<char32_t>(c.chars[0]);
    if (VTERM_COLOR_IS_DEFAULT_FG(&c.fg))
        out.fg = kDefaultColour;
    else if (VTERM_COLOR_IS_INDEXED(&c.fg))
        out.fg = pcColourFromXterm(c.fg.indexed.idx);
    else
        out.fg = kRgbColour;
    out.blink = c.attrs.blink != 0;
    out.bold = c.attrs.bold != 0;
    return out;
}

// Columns past the right edge are left out silently, while a bad row or a start before column 1
// makes cell() throw. The result is UTF-8, so it can hold more bytes than `length`.
std::string Terminal::textAt(int row, int col, int length) const {
    std::string text;
    for (int c = col; c < col + length && c <= cols_; ++c) {
        const char32_t ch = cell(row, c).ch;
        if (ch != 0) appendUtf8(text, ch);
    }
    return text;
}

std::string Terminal::rowText(int row) const {
    return textAt(row, 1, cols_);
}

std::string Terminal::screenText() const {
    std::string text;
    for (int r = 1; r <= rows_; ++r) {
        if (r > 1) text += '\n';
        text += rowText(r);
    }
    return text;
}

bool Terminal::rowStartsWith(int row, std::string_view text) const {
    return rowText(row).starts_with(text);
}

std::pair<int, int> Terminal::cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return {pos.row + 1, pos.col + 1};
}

std::string Terminal::dump() const {
    std::ostringstream out;
    const auto [crow, ccol] = cursor();
    out << "--- screen " << cols_ << "x" << rows_ << ", cursor " << crow << "," << ccol
        << ", alternate screen " << (altScreen_ ? "on" : "off")
        << (altScreenUsed_ ? " (was used)" : " (never used)") << ", program ";
    if (exitStatus_)
        out << "ended with status " << *exitStatus_;
    else
        out << "running (pid " << pid_ << ")";
    out << " ---\n";
    for (int r = 1; r <= rows_; ++r) {
        out << (r < 10 ? " " : "") << r << "|" << rightTrimmed(rowText(r)) << "\n";
    }
    out << "--- end of screen ---";
    return out.str();
}

void Terminal::flushToChild() {
    while (!toChild_.empty() && !outputEnded_) {
        // The pty may take part of the queue only; the rest stays in order for the next round.
        const ssize_t n = write(master_, toChild_.data(), toChild_.size());
        if (n > 0) {
            toChild_.erase(0, static_cast<size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // EAGAIN keeps the keys for a later flush. After other errors they are dropped, which
            // also ends the loop in type().
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) toChild_.clear();  // EIO: gone
            return;
        }
    }
}

bool Terminal::pump(std::chrono::milliseconds timeout) {
    if (outputEnded_) {
        // Nothing more can come; just let the time pass for the caller's loop.
        std::this_thread::sleep_for(std::min(timeout, std::chrono::milliseconds(5)));
        return false;
    }
    flushToChild();
    // POLLOUT is asked for only while something is queued: a pty with room is always writable, and
    // the waits would turn into a busy loop.
    pollfd pfd{master_, static_cast<short>(POLLIN | (toChild_.empty() ? 0 : POLLOUT)), 0};
    const int ready = poll(&pfd, 1, static_cast<int>(timeout.count()));
    if (ready < 0) {
        if (errno == EINTR) return false;
        throw std::system_error(errno, std::generic_category(), "poll on the pty master");
    }
    if (ready == 0) return false;
    if (pfd.revents & POLLOUT) flushToChild();
    // A hang-up goes on to read as well, because the last output may still be there and the
    // failing read is what sets outputEnded_.
    if (!(pfd.revents & (POLLIN | POLLHUP | POLLERR))) return false;

    char buffer[4096];
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n > 0) {
        raw_.append(buffer, static_cast<size_t>(n));
        vterm_input_write(vt_, buffer, static_cast<size_t>(n));
        vterm_screen_flush_damage(screen_);
        // The program may be blocked until it gets the reply to a query in this chunk.
        flushToChild();
        return true;
    }
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
        outputEnded_ = true;  // EIO: every holder of the pty's slave side has gone
    return false;
}

bool Terminal::waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // Tested before the end of output and the deadline, so a screen that is already right
        // counts even with a timeout of 0 or after the program has ended.
        if (condition()) return true;
        if (outputEnded_) return false;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pump(std::min(left, kPollSlice));
    }
}

bool Terminal::waitForText(std::string_view text, std::chrono::milliseconds timeout) {
    return waitFor([&] { return screenText().find(text) != std::string::npos; }, timeout);
}

bool Terminal::waitForRow(int row, std::string_view text, std::chrono::milliseconds timeout) {
    return waitFor([&] { return rowStartsWith(row, text); }, timeout);
}

void Terminal::type(std::string_view keys) {
    toChild_.append(keys);
    // Output is taken in while the keys go out, as a program blocked on writing to a full pty
    // would not get round to reading them.
    const auto deadline = Clock::now() + kE2eTimeout;
    while (!toChild_.empty() && !outputEnded_ && Clock::now() < deadline) pump(kPollSlice);
    if (!toChild_.empty())
        throw std::runtime_error("Terminal::type: the program took no input\n" + dump());
}

void Terminal::send(std::string_view keys) {
    toChild_.append(keys);
    flushToChild();
}

std::optional<int> Terminal::waitForExit(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!exitStatus_) {
        exitStatus_ = reapIfEnded(pid_);
        if (exitStatus_ || Clock::now() >= deadline) break;
        // Keeps a child with much left to print from blocking on a full pty and so never ending.
        pump(std::chrono::milliseconds(5));
    }
    if (!exitStatus_) return std::nullopt;
    // Take in what it wrote last: it is readable at once, then the pty reports
    // EIO (or, if something else still holds the slave side, falls silent).
    while (!outputEnded_ && pump(std::chrono::milliseconds(100))) {
    }
    return exitStatus_;
}

bool Terminal::running() {
    if (!exitStatus_) exitStatus_ = reapIfEnded(pid_);
    return !exitStatus_;
}

bool Terminal::kill(int sig) {
    // running() tries to reap first, so a child that has already ended gives false instead of a
    // signal to its old pid.
    if (!running()) return false;
    return ::kill(pid_, sig) == 0;
}

}  // namespace ecm::e2e
