// A program running in a pseudo-terminal whose output drives an emulated xterm
// (libvterm, alternate screen enabled). Tests read the screen back cell by cell
// or row by row, wait for a screen condition while the output is pumped, type
// keys, and end the child by its pid. Nothing runs in the background: output is
// taken in only while a wait (or type) runs.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rig/process.h"

struct VTerm;
struct VTermScreen;

namespace ecm::e2e {

// Generous bound for every wait of the end-to-end tests.
inline constexpr std::chrono::milliseconds kE2eTimeout{15000};

// Colour numbers in PC text-mode order (0 black, 1 blue, 2 green, 3 cyan, 4 red,
// 5 magenta, 6 brown, 7 light grey, 8-15 the bright ones).
inline constexpr int kDefaultColour = -1;  // the terminal's default foreground
inline constexpr int kRgbColour = -2;      // a direct-colour (24-bit) foreground
// xterm indexes 16-255 come back unchanged.

// xterm/ANSI colour index -> PC colour number (see above).
int pcColourFromXterm(int xtermIndex);

struct Cell {
    char32_t ch = U' ';  // U' ' for an empty cell, 0 for the right half of a wide one
    int fg = kDefaultColour;
    bool blink = false;
    bool bold = false;  // reported as it is; bold does not brighten fg
};

struct TerminalOptions {
    std::vector<std::string> argv;  // argv[0] absolute, or looked up in PATH
    EnvVars env;                    // set on top of this process's environment
    std::string workDir;            // empty: this process's
    int rows = 25;
    int cols = 80;
};

class Terminal {
  public:
    // Starts the program at once (TERM=xterm-256color, no COLUMNS/LINES).
    // Throws std::system_error when the pty cannot be made.
    explicit Terminal(const TerminalOptions& options);
    ~Terminal();  // kills (SIGKILL) and reaps the child if it still runs
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    int rows() const { return rows_; }
    int cols() const { return cols_; }
    pid_t pid() const { return pid_; }

    // Reading the screen; rows and columns from 1.
    Cell cell(int row, int col) const;
    std::string rowText(int row) const;  // all columns, UTF-8, blanks kept
    std::string textAt(int row, int col, int length) const;
    std::string screenText() const;  // rowText of every row, joined by '\n'
    bool rowStartsWith(int row, std::string_view text) const;
    std::pair<int, int> cursor() const;  // row, column
    bool altScreenActive() const { return altScreen_; }
    bool altScreenUsed() const { return altScreenUsed_; }
    const std::string& rawOutput() const { return raw_; }  // every byte received
    // The whole screen with row numbers and the state, for failure messages.
    std::string dump() const;

    // Pumps the output until `condition` holds (checked after every chunk) or
    // the time is up or the program's output has ended. True when it held.
    bool waitFor(const std::function<bool()>& condition,
                 std::chrono::milliseconds timeout = kE2eTimeout);
    bool waitForText(std::string_view text, std::chrono::milliseconds timeout = kE2eTimeout);
    // Row `row` begins with `text` (at column 1).
    bool waitForRow(int row, std::string_view text,
                    std::chrono::milliseconds timeout = kE2eTimeout);

    // Writes the keys to the program's terminal (pumping output meanwhile).
    void type(std::string_view keys);
    // Writes the keys and returns at once, taking in no output: for a test that
    // must act the moment a key is on its way. What the pty cannot take yet
    // goes with the next wait.
    void send(std::string_view keys);
    // Waits for the child to end, reaps it and takes in the rest of its output.
    // The shell-style status (code, or 128 + signal), nullopt on time-out.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout = kE2eTimeout);
    std::optional<int> exitStatus() const { return exitStatus_; }
    bool running();
    // Sends `sig` to the child (only while it has not been reaped).
    bool kill(int sig);

  private:
    friend struct TerminalCallbacks;
    // One poll of at most `timeout`; feeds one chunk to the emulator. True when
    // bytes came in.
    bool pump(std::chrono::milliseconds timeout);
    void flushToChild();

    int rows_;
    int cols_;
    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    int master_ = -1;
    pid_t pid_ = -1;
    bool outputEnded_ = false;
    bool altScreen_ = false;
    bool altScreenUsed_ = false;
    std::optional<int> exitStatus_;
    std::string toChild_;  // typed keys and the emulator's replies, not yet written
    std::string raw_;
};

}  // namespace ecm::e2e
