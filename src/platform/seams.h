// The narrow seams between ecmlink and the machine it runs on.
// Portable code talks to the serial line, the terminal, the keyboard, the clock,
// the speaker and the files only through these interfaces; src/platform/linux/
// implements them for Linux and tests/fakes/ gives scripted stand-ins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/failure.h"

namespace ecm {

class ConsoleText;

// The screen rows that `PortStatus::degraded` has, wrapped at words, while
// the port is open: a port with more to say keeps to the notes that fit.
inline constexpr std::size_t kDegradedRows = 2;

// What the user must know about the port: whether it is open, why not, and
// what works less well than it should.
struct PortStatus {
    std::string device;
    bool open = false;
    std::string problem;  // why it is not open (names the device); empty while open
    int opens = 0;        // successful opens so far: more than one means it came back
    // e.g. low latency refused, a rate other than 8192, notes joined by "; ";
    // empty when all is well
    std::string degraded;
    std::string advice;  // while not open: what the user can do, one line; may be empty
};

// The link to the ECM, as the program uses it: buffered reception, byte writes.
// Neither bytesWaiting nor readByte ever waits.
class SerialPort {
  public:
    virtual ~SerialPort() = default;
    // Opens the device that stands for COM 1 at 8192 baud, 8N1, no handshaking.
    // A failure gives a one-line reason (naming the device) when it cannot.
    virtual Status openPort() = 0;
    // 0 = ignore carrier detect. Called once, right after openPort.
    virtual void setCarrierMode(int mode) = 0;
    virtual bool bytesWaiting() = 0;
    // The oldest received byte; called only after bytesWaiting gave true.
    virtual std::uint8_t readByte() = 0;
    // Hands one byte to the transmitter: the count of bytes it took, 1 or 0
    // (the link test shows it). Why a byte was not taken is in status().
    virtual int writeByte(std::uint8_t byte) = 0;
    // Hands bytes to the transmitter in order, as one write where the port can:
    // the count it took, up to the first byte it refused. By default one
    // writeByte each.
    virtual int writeBytes(std::span<const std::uint8_t> bytes) {
        int taken = 0;
        for (const std::uint8_t byte : bytes) {
            if (writeByte(byte) == 0) break;
            taken += 1;
        }
        return taken;
    }
    virtual void closePort() = 0;
    virtual PortStatus status() const = 0;
    // The caller has just asked for a reply of `count` bytes (0: nothing is
    // expected). Only a hint: a port may use it to wake its waits once per reply
    // instead of once per byte. Reading works the same with or without it.
    virtual void expectBytes([[maybe_unused]] int count) {}
    // Whether bytes the port has already taken from the line wait to be read: a
    // look that costs nothing and changes nothing (bytesWaiting may read the
    // line). By default a port holds none.
    virtual bool bytesInHand() const { return false; }
};

// One key from the keyboard. Char keys carry their character; keys that give no
// character (arrows, function keys, a bare Escape) arrive as NoCharacter.
// Stop is not a key: it tells that a termination signal (SIGINT, SIGTERM,
// SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM) arrived, so every loop that reads keys ends the
// program in order.
struct Key {
    enum class Kind { Char, Enter, Backspace, NoCharacter, Stop };
    Kind kind = Kind::NoCharacter;
    char ch = 0;
};

class Keyboard {
  public:
    virtual ~Keyboard() = default;
    // One key if one is waiting; false at once otherwise.
    virtual bool readKey(Key& key) = 0;
    // Blocks until a key (or Stop) arrives; for line input at the start-up prompt.
    virtual Key waitKey() = 0;
};

// The real screen. present() brings it up to date with the model; it is cheap
// when nothing changed and sends only the cells that did.
class Display {
  public:
    virtual ~Display() = default;
    virtual void present(const ConsoleText& screen) = 0;
    // The terminal bell, for a machine without a sound device.
    virtual void bell() = 0;
};

// Time of day in seconds since local midnight, with fractions. The reading goes
// on past 86400 when a run passes midnight instead of starting again at 0.
class Clock {
  public:
    virtual ~Clock() = default;
    virtual double now() = 0;
    // Calendar date and time of day at the moment of the call, for the log preamble.
    virtual std::string dateText() = 0;
    virtual std::string timeText() = 0;
};

struct Tone {
    double hertz;
    double ticks;  // clock ticks of 1/18.2 s
};

// Plays tones without holding up the caller.
class Speaker {
  public:
    virtual ~Speaker() = default;
    virtual void play(std::span<const Tone> tones) = 0;
    // How the tones sound when not through a sound device, for the user
    // ("tones: terminal bell, no sound device"); empty when they play.
    virtual std::string notice() const { return {}; }
};

// How the pause after an empty check ended: it ran its whole time, or a byte,
// a key or a stop signal cut it short.
enum class PauseEnd { Elapsed, CutShort };

// What a check of the receive buffer that found nothing costs: a short wait
// (about 2 ms) that ends early when a byte or a key arrives. Nothing spins.
// Only a pause that ran its whole time is silence on the line.
class CheckPacer {
  public:
    virtual ~CheckPacer() = default;
    virtual PauseEnd afterEmptyCheck() = 0;
    // For a screen where nothing is due until a key, a byte or a stop signal
    // arrives: waits for one of them without waking meanwhile (a port that is
    // not open may end it about once a second, to be opened again). Returns at
    // once when a key may already be waiting. By default one short pause.
    virtual void waitForInput() { static_cast<void>(afterEmptyCheck()); }  // either way, wait over
};

// A text file being written: each append goes to the operating system at once.
class OutputFile {
  public:
    virtual ~OutputFile() = default;
    // A failure names the file and says why the write failed; the file then
    // ends with its last whole line, never with part of one.
    virtual Status append(std::string_view text) = 0;
    // Completes the file; a failure says why that failed.
    virtual Status close() = 0;
};

// A file the run already uses, which a new output file must not be.
struct FileInUse {
    std::string name;
    std::string role;  // "the definition file", in the words of a notice
};

// The Failure::code checkOutputName gives a name that another run is writing,
// which no other name can help with; any other failure is a name refused.
// Negative, so it is no system's error number.
inline constexpr int kNameInUse = -1;
// The Failure::code renameFile gives when the new name is taken already.
inline constexpr int kNameTaken = -2;

class FileSystem {
  public:
    virtual ~FileSystem() = default;
    // A new, empty file of that name, held with an exclusive lock until it is
    // closed; an old file is emptied only once the lock is held. A name that is
    // not a regular file (other than /dev/null) or whose lock another run holds
    // is refused. A failure gives the reason when it cannot be made; nothing
    // changed then.
    virtual Result<std::unique_ptr<OutputFile>> create(const std::string& name) = 0;
    // Looks, without changing anything, whether create(name) would be safe: not
    // one of `others` (by where the names lead, also through a link and whether
    // or not either file is there yet, or as the same file under another name),
    // a regular file or /dev/null, not locked by another run. A failure names
    // the file and says why; its code is kNameInUse when another run holds it.
    virtual Status checkOutputName(const std::string& name,
                                   const std::vector<FileInUse>& others) = 0;
    // The whole content of a regular file of at most maxBytes; a failure gives
    // the reason when it cannot be read, is no regular file or is larger.
    virtual Result<std::string> readAll(const std::string& name, std::size_t maxBytes) = 0;
    // The first bytes of a regular file (or /dev/null), at most maxBytes: all
    // of it when it is shorter. A failure gives the reason.
    virtual Result<std::string> readStart(const std::string& name, std::size_t maxBytes) = 0;
    // Gives the file `name` the name `newName` in one step, never replacing a
    // file: when `newName` is there already, nothing changes and the failure's
    // code is kNameTaken. A failure names both and says why.
    virtual Status renameFile(const std::string& name, const std::string& newName) = 0;
    // The name as an absolute path, for what the program prints at its end.
    virtual std::string fullPath(const std::string& name) = 0;
    // True when nothing at all is found under that name (rather than a file
    // that is there but cannot be read).
    virtual bool missing(const std::string& name) = 0;
    // Where the copy of a data file that ships with the program is, as a path
    // the user can type; empty when no copy is found.
    virtual std::string shippedCopy(const std::string& name) = 0;
    // The command that copies the file at `path` into the working folder, in
    // the words of the shell users have there; empty for the POSIX shell's cp.
    virtual std::string copyHereCommand([[maybe_unused]] const std::string& path) { return {}; }
};

// Everything the program reaches the machine through.
struct Platform {
    SerialPort& port;
    Keyboard& keyboard;
    Display& display;
    Clock& clock;
    Speaker& speaker;
    CheckPacer& pacer;
    FileSystem& files;
};

}  // namespace ecm
