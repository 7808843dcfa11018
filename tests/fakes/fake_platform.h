// Scripted stand-ins for every platform seam, so each loop of the program runs
// in-process: an ECM that answers byte by byte with a set number of empty
// checks before each byte, a keyboard that presses keys on cue, a clock that
// moves only when told, files kept in memory. Only the seams and the screen
// model: the link's tests use them without the program (a whole run on them
// is unit/app/fake_run.h).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/seams.h"
#include "screen/console_text.h"

namespace ecm::fake {

// One byte the port will receive, visible after this many empty checks.
struct Arrival {
    std::uint8_t byte;
    int emptyChecksBefore = 0;
};

class FakePort : public SerialPort {
  public:
    Status openPort() override;
    void setCarrierMode(int mode) override { carrierMode = mode; }
    bool bytesWaiting() override;
    bool bytesInHand() const override {
        return !inbound.empty() && inbound.front().emptyChecksBefore == 0;
    }
    std::uint8_t readByte() override;
    int writeByte(std::uint8_t byte) override;
    // Each byte as writeByte takes it, the size of each hand-over noted.
    int writeBytes(std::span<const std::uint8_t> bytes) override {
        handOvers.push_back(bytes.size());
        return SerialPort::writeBytes(bytes);
    }
    void closePort() override { ++closeCalls; }
    PortStatus status() const override { return portStatus; }

    void receive(std::uint8_t byte, int emptyChecksBefore = 0) {
        inbound.push_back({byte, emptyChecksBefore});
    }
    void receive(const std::vector<std::uint8_t>& bytes) {
        for (auto b : bytes) receive(b);
    }

    bool openSucceeds = true;
    std::string openFailure = "/dev/fake: No such file or directory";
    int carrierMode = -1;
    int writeResult = 1;
    std::deque<Arrival> inbound;
    std::vector<std::uint8_t> written;
    std::vector<std::size_t> handOvers;                    // writeBytes calls, by their length
    std::function<void(FakePort&, std::uint8_t)> onWrite;  // the ECM's side of the wire
    long checks = 0;                                       // bytesWaiting calls
    long emptyChecks = 0;                                  // of them, the ones that found nothing
    int openCalls = 0;
    int closeCalls = 0;
    PortStatus portStatus{"/dev/fake", true, "",
                          1,           "",   ""};  // set by openPort; tests may change it
};

// The data-stream reply for a packet of 63 data bytes: header 80 95 01, the
// bytes, and the checksum that makes header, data and checksum sum to 0 mod 256.
std::vector<std::uint8_t> dataStreamReply(const std::vector<std::uint8_t>& data);

// An ECM on the fake wire: echoes every byte and answers each data-stream
// request with the next scripted reply (the last one repeats). Each reply is a
// list of arrivals, so tests can hold bytes back by empty checks.
class ScriptedEcm {
  public:
    explicit ScriptedEcm(FakePort& port, bool echo = true);
    void queueReply(std::vector<Arrival> reply) { replies_.push_back(std::move(reply)); }
    void queueReply(const std::vector<std::uint8_t>& bytes);
    // A good reply for these 63 data bytes.
    void queuePacket(const std::vector<std::uint8_t>& data) { queueReply(dataStreamReply(data)); }
    int requestsSeen() const { return requests_; }
    // Memory reads: answered from this image when set.
    std::vector<std::uint8_t> image;

  private:
    void onByte(FakePort& port, std::uint8_t byte);
    bool echo_;
    std::vector<std::uint8_t> pending_;
    std::deque<std::vector<Arrival>> replies_;
    int requests_ = 0;
};

class FakeKeyboard : public Keyboard {
  public:
    bool readKey(Key& key) override;
    Key waitKey() override;

    // Keys handed out one per readKey call, in order, once `afterCalls` reads have passed.
    void press(char ch, long afterCalls = 0);
    void pressKey(Key key, long afterCalls = 0);
    void type(const std::string& text) {
        for (char c : text) press(c);
    }
    // Asked on every readKey when no scripted key is due: a cue on the state of the test.
    std::function<bool(Key&)> cue;
    long reads = 0;

  private:
    struct Scripted {
        Key key;
        long afterCalls;
    };
    std::deque<Scripted> keys_;
};

class FakeDisplay : public Display {
  public:
    void present(const ConsoleText& screen) override {
        ++presents;
        lastVersion = screen.version();
        if (onPresent) onPresent(screen);
    }
    void bell() override { ++bells; }
    int presents = 0;
    int bells = 0;
    std::uint64_t lastVersion = 0;
    std::function<void(const ConsoleText&)> onPresent;  // sees each frame shown
};

class FakeClock : public Clock {
  public:
    double now() override {
        double t = time;
        time += step;
        ++readings;
        return t;
    }
    std::string dateText() override { return "2026-12-22"; }
    std::string timeText() override { return "09:15:30"; }
    double time = 36000;  // 10:00:00
    double step = 0;      // added after every reading
    long readings = 0;
};

class FakeSpeaker : public Speaker {
  public:
    void play(std::span<const Tone> tones) override {
        plays.emplace_back(tones.begin(), tones.end());
    }
    std::string notice() const override { return noticeText; }
    std::vector<std::vector<Tone>> plays;
    std::string noticeText;
};

// Every pause runs its whole time unless onWait says it was cut short, or,
// with `arrivals` set, a byte of that port is due at the next check: it came
// during the pause, as on a line where bytes follow each other at its rate.
class FakePacer : public CheckPacer {
  public:
    PauseEnd afterEmptyCheck() override {
        ++waits;
        if (onWait) return onWait();
        if (arrivals != nullptr && !arrivals->inbound.empty() &&
            arrivals->inbound.front().emptyChecksBefore == 0) {
            return PauseEnd::CutShort;
        }
        return PauseEnd::Elapsed;
    }
    // The idle wait: counted, and over at once (a scripted key or byte is due).
    void waitForInput() override {
        ++inputWaits;
        if (onInputWait) onInputWait();
    }
    long waits = 0;
    long inputWaits = 0;
    std::function<PauseEnd()> onWait;
    std::function<void()> onInputWait;
    const FakePort* arrivals = nullptr;
};

// Files held in memory by name; appends can be made to fail for disk-full cases.
class MemoryFileSystem : public FileSystem {
  public:
    Result<std::unique_ptr<OutputFile>> create(const std::string& name) override;
    Status checkOutputName(const std::string& name, const std::vector<FileInUse>& others) override;
    Result<std::string> readAll(const std::string& name, std::size_t maxBytes) override;
    Result<std::string> readStart(const std::string& name, std::size_t maxBytes) override;
    Status renameFile(const std::string& name, const std::string& newName) override;
    std::string fullPath(const std::string& name) override { return "/home/driver/" + name; }
    bool missing(const std::string& name) override;
    std::string shippedCopy(const std::string& name) override;
    std::string copyHereCommand(const std::string&) override { return copyHere; }

    std::map<std::string, std::string> files;
    std::string copyHere;                        // the system shell's copy command; empty: cp
    std::map<std::string, std::string> links;    // name -> the file it stands for
    std::vector<std::string> lockedByOthers;     // names another run holds
    std::vector<std::string> notRegular;         // names that are FIFOs or devices
    std::vector<std::string> unreadable;         // names that are there but cannot be read
    std::map<std::string, std::string> shipped;  // name -> path of its shipped copy
    std::map<std::string, bool> closed;
    std::vector<std::string> refuseCreate;  // names that cannot be created
    std::vector<std::string> refuseRename;  // names that cannot be renamed
    long failAppendsAfter = -1;             // appends that succeed before every later one fails
    long appends = 0;
};

// All the fakes, and the Platform that lends them out.
struct FakePlatform {
    FakePort port;
    FakeKeyboard keyboard;
    FakeDisplay display;
    FakeClock clock;
    FakeSpeaker speaker;
    FakePacer pacer;
    MemoryFileSystem files;
    Platform platform() { return Platform{port, keyboard, display, clock, speaker, pacer, files}; }
};

}  // namespace ecm::fake
