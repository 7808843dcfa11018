// The narrow seams between ecmlink and the machine it runs on.
// Portable code talks to the serial line, the terminal, the keyboard, the clock,
// the speaker and the files only through these interfaces; src/platform/posix/
// implements them for Linux and tests/fakes/ gives scripted stand-ins.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace ecm {

class ConsoleText;

// The link to the ECM, as the program uses it: buffered reception, byte writes.
// Neither bytesWaiting nor readByte ever waits.
class SerialPort {
public:
    virtual ~SerialPort() = default;
    // Opens the device that stands for COM 1 at 8192 baud, 8N1, no handshaking.
    // Returns false with a one-line reason (naming the device) when it cannot.
    virtual bool openPort(std::string& reason) = 0;
    // 0 = ignore carrier detect. Called once, right after openPort.
    virtual void setCarrierMode(int mode) = 0;
    virtual bool bytesWaiting() = 0;
    // The oldest received byte; called only after bytesWaiting gave true.
    virtual std::uint8_t readByte() = 0;
    // Hands one byte to the transmitter; 1 when it was taken, 0 when it was not.
    virtual int writeByte(std::uint8_t byte) = 0;
    virtual void closePort() = 0;
};

// One key from the keyboard. Char keys carry their character; keys that give no
// character (arrows, function keys, a bare Escape) arrive as NoCharacter.
// Stop is not a key: it tells that a termination signal (SIGINT, SIGTERM,
// SIGHUP) arrived, so every loop that reads keys ends the program in order.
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
};

// A text file being written: each append goes to the operating system at once.
class OutputFile {
public:
    virtual ~OutputFile() = default;
    // Returns false with the reason when the write failed.
    virtual bool append(std::string_view text, std::string& reason) = 0;
    // Completes the file; returns false with the reason when that failed.
    virtual bool close(std::string& reason) = 0;
};

class FileSystem {
public:
    virtual ~FileSystem() = default;
    // A new, empty file of that name (an old one is replaced); null with the reason when it cannot be made.
    virtual std::unique_ptr<OutputFile> create(const std::string& name, std::string& reason) = 0;
    // The whole content of a file; false with the reason when it cannot be read.
    virtual bool readAll(const std::string& name, std::string& content, std::string& reason) = 0;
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
