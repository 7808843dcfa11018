// Opening a port is a list of steps, each recorded in the Line so that its
// destructor (or release()) undoes exactly what was done, in reverse order:
//   open -> flock -> save settings -> TIOCEXCL -> raw 8N1 at 8192 -> DTR/RTS -> low latency.
// Notes on the devices:
// - TIOCEXCL keeps other programs out, but root may open an exclusive tty anyway;
//   flock() on the device node covers that case (and other instances of us).
// - A pty has neither modem lines nor serial_struct: those ioctls give ENOTTY
//   (or EINVAL), which means "not available" and is only noted.
// - A hung-up tty (USB adapter pulled, pty master closed) reads 0 bytes, polls
//   POLLHUP and fails ioctls and writes with EIO; such a line is closed at once so
//   that the device node can come back under the same name.
// - With VMIN=1 a non-blocking read of an empty line gives EAGAIN, never 0.
// - With VTIME=0 and VMIN=n, poll() reports the line readable only once n bytes
//   are buffered; a non-blocking read still returns what is there (EAGAIN when
//   nothing). Changing VMIN with tcsetattr keeps the rate set through termios2.
#include "platform/linux/serial_port.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "platform/linux/custom_baud.h"
#include "platform/linux/port_advice.h"

namespace ecm::posix {
namespace {

// VMIN is one byte wide.
constexpr int kMostBytesAWait = 255;
// What a tty hands over in one read at most, whatever was asked for.
constexpr ssize_t kTtyReadChunk = 64;

Failure failure(const std::string& device, int error) {
    return {device + ": " + std::strerror(error), error};
}

Failure failure(const std::string& device, const char* what, int error) {
    return {device + ": " + what + ": " + std::strerror(error), error};
}

// flock() is held only while a program has the device open: this is true.
Failure inUse(const std::string& device) {
    return {device + " is in use by another program", EWOULDBLOCK};
}

// EBUSY on open: the tty carries the exclusive mark (TIOCEXCL). A program
// that has it open set it, or one that was killed did while the device stayed
// open elsewhere (a pty's other side); the kernel clears it only when the
// device is closed by everyone. Only root may open it meanwhile.
Failure markedExclusive(const std::string& device) {
    return {device + " is marked for exclusive use (TIOCEXCL)", EBUSY};
}

// The terminal this program runs in, under any name (/dev/tty, its pts path):
// as the port, its keys would be read as line bytes, and Q and Ctrl-C would
// no longer reach the program.
bool isOwnTerminal(int fd) {
    const pid_t session = tcgetsid(fd);  // fails with ENOTTY for any other terminal
    if (session >= 0 && session == getsid(0)) return true;
    struct stat port {};
    if (fstat(fd, &port) != 0 || !S_ISCHR(port.st_mode)) return false;
    // /dev/tty (5, 0) is always the opener's own terminal; a check that does
    // not rely on TIOCGSID, which some emulators lack.
    if (port.st_rdev == makedev(5, 0)) return true;
    for (const int standard : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        struct stat other {};
        if (isatty(standard) == 1 && fstat(standard, &other) == 0 &&
            other.st_rdev == port.st_rdev) {
            return true;
        }
    }
    return false;
}

// The errors of a device that has gone away (unplugged adapter, hung-up tty).
bool deviceGone(int error) {
    return error == EIO || error == ENXIO || error == ENODEV;
}

// ENOTTY/EINVAL: the driver has no such feature (a pty has no modem lines).
bool notAvailable(int error) {
    return error == ENOTTY || error == EINVAL;
}

void addNote(std::string& notes, const std::string& note) {
    if (!notes.empty()) notes += "; ";
    notes += note;
}

bool hungUp(int fd) {
    pollfd entry{fd, POLLIN, 0};
    const int ready = poll(&entry, 1, 0);
    return ready > 0 && (entry.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

bool baudAcceptable(unsigned actual) {
    return std::fabs(static_cast<double>(actual) - kLineBaud) <= kLineBaud * kBaudTolerance;
}

// Raw 8N1, no flow control, receiver on; CLOCAL when carrier is to be ignored.
void makeLineSettings(termios& settings, bool ignoreCarrier) {
    cfmakeraw(&settings);
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS | CLOCAL);
    settings.c_cflag |= CS8 | CREAD | (ignoreCarrier ? CLOCAL : 0);
    settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
}

bool settingsTook(const termios& wanted, const termios& got) {
    const tcflag_t cflagBits = CSIZE | PARENB | CSTOPB | CRTSCTS | CLOCAL | CREAD;
    const tcflag_t iflagBits = IXON | IXOFF | IXANY | ISTRIP | ICRNL | INLCR | IGNCR | PARMRK;
    return (got.c_cflag & cflagBits) == (wanted.c_cflag & cflagBits) &&
           (got.c_iflag & iflagBits) == (wanted.c_iflag & iflagBits) &&
           (got.c_oflag & OPOST) == 0 && (got.c_lflag & (ICANON | ECHO | ISIG | IEXTEN)) == 0;
}

// Applies the line settings and the rate; gives the reason when the device
// cannot take them. The rate comes last: tcsetattr would put back the old one.
// A pty on a system without the custom-rate call opens with a note and baud 0.
Status configureLine(int fd, const std::string& device, bool ignoreCarrier, unsigned& baud,
                     std::string& notes) {
    termios settings{};
    if (tcgetattr(fd, &settings) != 0) return failure(device, errno);
    makeLineSettings(settings, ignoreCarrier);
    if (tcsetattr(fd, TCSANOW, &settings) != 0) return failure(device, errno);
    // tcsetattr succeeds when any part of the change took: read it back.
    termios check{};
    if (tcgetattr(fd, &check) != 0) return failure(device, errno);
    if (!settingsTook(settings, check)) {
        return Failure{device + ": the device does not take raw 8N1 without handshaking"};
    }
    const Result<unsigned> rate = setCustomBaud(fd, kLineBaud);
    if (!rate) {
        if (!rateNotNeeded(rate.code(), isPseudoTerminal(fd))) {
            return failure(device, "cannot set 8192 baud", rate.code());
        }
        baud = 0;
        addNote(notes, "no custom rate on this system (a pseudo-terminal needs none)");
        return {};
    }
    baud = *rate;
    if (!baudAcceptable(baud)) {
        return Failure{device + ": cannot run at 8192 baud (the device gave " +
                       std::to_string(baud) + " baud)"};
    }
    return {};
}

}  // namespace

std::string portDeviceFromEnvironment() {
    const char* named = std::getenv("ECM_PORT");
    return named != nullptr && *named != '\0' ? named : kDefaultPortDevice;
}

// One open device and the record of what was done to it.
struct PosixSerialPort::Line {
    std::string device;
    int fd = -1;
    bool locked = false;
    bool settingsSaved = false;
    bool exclusive = false;
    bool lowLatencySet = false;
    bool lowLatencyRefused = false;  // the driver has the mode but would not set it
    termios original{};
    termios running{};  // the settings in use, for changing VMIN alone
    int minimum = 1;    // VMIN now
    serial_struct serialInfo{};
    unsigned baud = 0;
    std::string notes;
    std::string advice;  // what the user can do when a step failed; may be empty

    explicit Line(std::string path) : device(std::move(path)) {}
    ~Line() { static_cast<void>(release()); }  // a close told nobody
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    Status open(int carrierMode);
    Status release();
    // Reads the settings back after a change, so VMIN can be changed alone.
    Status noteSettings();
    bool setMinimum(int bytes);

  private:
    Status openDevice();
    Status refuseOwnTerminal();
    Status lock();
    Status saveSettings();
    Status takeExclusive();
    Status raiseModemLines();
    void setLowLatency();
};

Status PosixSerialPort::Line::open(int carrierMode) {
    for (auto step : {&Line::openDevice, &Line::refuseOwnTerminal, &Line::lock, &Line::saveSettings,
                      &Line::takeExclusive}) {
        if (Status done = (this->*step)(); !done) return done;
    }
    if (Status configured = configureLine(fd, device, carrierMode == 0, baud, notes); !configured)
        return configured;
    // Bytes that came in before the line was set up are noise at the wrong rate.
    if (tcflush(fd, TCIFLUSH) != 0) return failure(device, errno);
    if (Status raised = raiseModemLines(); !raised) return raised;
    setLowLatency();
    return noteSettings();
}

Status PosixSerialPort::Line::noteSettings() {
    if (tcgetattr(fd, &running) != 0) return failure(device, errno);
    minimum = running.c_cc[VMIN];
    return {};
}

// One ioctl. A line that refuses keeps its VMIN: waits then end at every
// byte, as they would without the hint.
bool PosixSerialPort::Line::setMinimum(int bytes) {
    if (bytes == minimum) return true;
    running.c_cc[VMIN] = static_cast<cc_t>(bytes);
    if (tcsetattr(fd, TCSANOW, &running) != 0) {
        running.c_cc[VMIN] = static_cast<cc_t>(minimum);
        return false;
    }
    minimum = bytes;
    return true;
}

Status PosixSerialPort::Line::openDevice() {
    fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) return {};
    const int error = errno;
    if (error == EBUSY) {
        advice = adviceForExclusiveMark();
        return markedExclusive(device);
    }
    advice = adviceForOpenError(device, error);
    return failure(device, error);
}

Status PosixSerialPort::Line::refuseOwnTerminal() {
    if (!isOwnTerminal(fd)) return {};
    advice = adviceForOwnTerminal();
    return Failure{device + " is ecmlink's own terminal"};
}

Status PosixSerialPort::Line::lock() {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        locked = true;
        return {};
    }
    if (errno != EWOULDBLOCK) return failure(device, "cannot lock", errno);
    advice = adviceForDeviceInUse();
    return inUse(device);
}

Status PosixSerialPort::Line::saveSettings() {
    if (tcgetattr(fd, &original) == 0) {
        settingsSaved = true;
        return {};
    }
    if (errno == ENOTTY) return Failure{device + ": not a serial device", ENOTTY};
    return failure(device, errno);
}

Status PosixSerialPort::Line::takeExclusive() {
    if (ioctl(fd, TIOCEXCL) != 0) return failure(device, "cannot take for exclusive use", errno);
    exclusive = true;
    return {};
}

Status PosixSerialPort::Line::raiseModemLines() {
    // Some interfaces draw their power from DTR and RTS.
    const int lines = TIOCM_DTR | TIOCM_RTS;
    if (ioctl(fd, TIOCMBIS, &lines) == 0) return {};
    if (!notAvailable(errno)) return failure(device, "cannot raise DTR and RTS", errno);
    addNote(notes, "no modem lines");
    return {};
}

// USB adapters otherwise hold received bytes for up to 16 ms. Only a help:
// drivers that refuse it (also with EPERM, as some do for unprivileged users)
// leave a note and the port works all the same.
void PosixSerialPort::Line::setLowLatency() {
    if (ioctl(fd, TIOCGSERIAL, &serialInfo) != 0) {
        addNote(notes, notAvailable(errno) ? std::string("no low-latency mode")
                                           : std::string("low latency: ") + std::strerror(errno));
        return;
    }
    if ((serialInfo.flags & ASYNC_LOW_LATENCY) != 0) return;
    serialInfo.flags |= ASYNC_LOW_LATENCY;
    if (ioctl(fd, TIOCSSERIAL, &serialInfo) != 0) {
        addNote(notes, std::string("low latency: ") + std::strerror(errno));
        lowLatencyRefused = true;
        return;
    }
    lowLatencySet = true;
}

// Undoes the steps in reverse order. A device that has gone away fails the
// ioctls with EIO/ENXIO/ENODEV: nothing is left to undo there, so those are
// expected; any other failure is reported (the first one).
Status PosixSerialPort::Line::release() {
    Status problem;
    if (fd < 0) return problem;
    auto check = [&](bool ok, const char* what) {
        if (!ok && !deviceGone(errno) && problem) problem = failure(device, what, errno);
    };
    if (lowLatencySet) {
        serialInfo.flags &= ~ASYNC_LOW_LATENCY;
        check(ioctl(fd, TIOCSSERIAL, &serialInfo) == 0, "cannot end low latency");
    }
    if (settingsSaved) check(tcsetattr(fd, TCSANOW, &original) == 0, "cannot restore settings");
    if (exclusive) check(ioctl(fd, TIOCNXCL) == 0, "cannot end exclusive use");
    if (locked) check(flock(fd, LOCK_UN) == 0, "cannot unlock");
    // After EINTR the descriptor is closed all the same on Linux.
    const bool closed = ::close(fd) == 0 || errno == EINTR;
    check(closed, "cannot close");
    fd = -1;
    lowLatencySet = settingsSaved = exclusive = locked = false;
    return problem;
}

PosixSerialPort::PosixSerialPort(std::string device, SecondsSource seconds)
    : device_(std::move(device)), seconds_(std::move(seconds)) {}

PosixSerialPort::~PosixSerialPort() {
    closePort();
}

int PosixSerialPort::fd() const {
    return line_ ? line_->fd : -1;
}

bool PosixSerialPort::isOpen() const {
    return line_ != nullptr;
}

Status PosixSerialPort::openPort() {
    if (line_) return {};
    wanted_ = true;
    lastAttempt_ = seconds_();
    if (tryOpen()) return {};
    return Failure{lastReason_};
}

bool PosixSerialPort::tryOpen() {
    auto line = std::make_unique<Line>(device_);
    if (Status opened = line->open(carrierMode_); !opened) {
        lastReason_ = opened.problem();
        lastAdvice_ = line->advice;
        return false;  // the Line's destructor undoes what was done
    }
    lastAdvice_.clear();
    actualBaud_ = line->baud;
    notes_ = line->notes;
    degraded_.clear();
    if (line->lowLatencyRefused) {
        const std::string name = device_.substr(device_.find_last_of('/') + 1);
        addNote(degraded_, "Low latency refused: echo 1 > /sys/bus/usb-serial/devices/" + name +
                               "/latency_timer");
    }
    if (std::string notice = rateNotice(device_, actualBaud_); !notice.empty()) {
        addNote(degraded_, notice);
    }
    ++opens_;
    line_ = std::move(line);
    lastReason_.clear();
    begin_ = end_ = 0;
    expected_ = 0;
    return true;
}

void PosixSerialPort::setCarrierMode(int mode) {
    carrierMode_ = mode;
    if (!line_) return;
    unsigned baud = 0;
    std::string notedAtOpen;  // the same notes again
    if (Status configured = configureLine(line_->fd, device_, mode == 0, baud, notedAtOpen);
        !configured) {
        lose(configured.problem());
        return;
    }
    actualBaud_ = baud;
    if (Status noted = line_->noteSettings(); !noted) lose(noted.problem());
}

bool PosixSerialPort::reopenIfDue() {
    if (!wanted_) return false;
    const double now = seconds_();
    if (now - lastAttempt_ < kReopenInterval) return false;
    lastAttempt_ = now;
    return tryOpen();
}

bool PosixSerialPort::ready() {
    return line_ != nullptr || reopenIfDue();
}

double PosixSerialPort::secondsUntilReopen() const {
    if (line_ || !wanted_) return 0;
    const double left = lastAttempt_ + kReopenInterval - seconds_();
    return left > 0 ? left : 0;
}

void PosixSerialPort::expectBytes(int count) {
    expected_ = count > 0 ? count : 0;
    echoNotYetRead_ = 0;
}

bool PosixSerialPort::bytesWaiting() {
    if (begin_ < end_) return true;
    return ready() && fillBuffer();
}

bool PosixSerialPort::fillFromLine() {
    if (begin_ < end_) return true;
    return line_ != nullptr && fillBuffer();
}

int PosixSerialPort::queuedOnLine() const {
    int count = 0;
    if (!line_ || ioctl(line_->fd, FIONREAD, &count) != 0) return -1;
    return count;
}

int PosixSerialPort::wakeAt(int bytes) {
    if (!line_) return 1;
    const int wanted = std::clamp(bytes, 1, kMostBytesAWait);
    return line_->setMinimum(wanted) ? wanted : line_->minimum;
}

// The most one read takes: while a reply is expected, its bytes still to come,
// so a read that gives fewer also tells that the line holds nothing more.
std::size_t PosixSerialPort::readSize() const {
    if (expected_ <= 0) return received_.size();
    return std::min(static_cast<std::size_t>(expected_), received_.size());
}

// A non-blocking read into the (empty) buffer: what has arrived, up to the
// rest of an expected reply.
bool PosixSerialPort::fillBuffer() {
    begin_ = end_ = 0;
    const ssize_t count = read(line_->fd, received_.data(), readSize());
    const int error = errno;
    if (count > 0) {
        takeRead(count);
        if (count == kTtyReadChunk) takeRestOfExpected();
        return true;
    }
    if (count == 0) {
        if (hungUp(line_->fd)) lose(device_ + ": the device hung up");
        return false;
    }
    if (error != EAGAIN && error != EINTR) lose(failure(device_, error).problem);
    return false;
}

void PosixSerialPort::takeRead(ssize_t count) {
    end_ += static_cast<std::size_t>(count);
    expected_ = std::max(0, expected_ - static_cast<int>(count));
    echoNotYetRead_ = std::max(0, echoNotYetRead_ - static_cast<int>(count));
}

// A tty hands over at most 64 bytes a read, so a longer reply that arrived
// whole would come in two, the second only after another check: the rest is
// read at once. Only while bytes are expected and each read was a whole chunk
// (a shorter one took all there was); an error waits for the next fill.
void PosixSerialPort::takeRestOfExpected() {
    while (expected_ > 0 && end_ < received_.size()) {
        const std::size_t room = received_.size() - end_;
        const ssize_t count = read(line_->fd, received_.data() + end_,
                                   std::min(room, static_cast<std::size_t>(expected_)));
        if (count <= 0) return;
        takeRead(count);
        if (count < kTtyReadChunk) return;
    }
}

std::uint8_t PosixSerialPort::readByte() {
    if (begin_ >= end_) return 0;  // callers ask bytesWaiting first
    return received_[begin_++];
}

int PosixSerialPort::writeByte(std::uint8_t byte) {
    return writeBytes(std::span<const std::uint8_t>(&byte, 1));
}

// One write for all the bytes; a transmitter that takes only some, or is full,
// gets one short wait for room for the rest.
int PosixSerialPort::writeBytes(std::span<const std::uint8_t> bytes) {
    if (!ready()) return 0;
    std::size_t taken = 0;
    for (int attempt = 0; attempt < 2 && taken < bytes.size(); ++attempt) {
        const ssize_t written = write(line_->fd, bytes.data() + taken, bytes.size() - taken);
        if (written > 0) {
            taken += static_cast<std::size_t>(written);
            echoNotYetRead_ += static_cast<int>(written);
            if (taken == bytes.size()) break;
        } else if (written < 0 && errno != EAGAIN && errno != EINTR) {
            lose(failure(device_, errno).problem);
            break;
        }
        // The transmitter is full: wait a little for room, once.
        if (attempt == 0 && !waitWritable()) break;
    }
    return static_cast<int>(taken);
}

bool PosixSerialPort::waitWritable() {
    pollfd entry{line_->fd, POLLOUT, 0};
    const int ready = poll(&entry, 1, kWriteWaitMs);
    if (ready < 0) return false;  // EINTR: a signal; the caller sees 0 and goes on
    if (ready == 0) return false;
    if ((entry.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        lose(device_ + ": the device hung up");
        return false;
    }
    return (entry.revents & POLLOUT) != 0;
}

// The device went away: close it so its node can come back, and try again later.
void PosixSerialPort::lose(std::string reason) {
    release();
    lastReason_ = std::move(reason);
    lastAdvice_.clear();
    lastAttempt_ = seconds_();
}

void PosixSerialPort::release() {
    if (line_) {
        if (Status released = line_->release(); !released) lastReason_ = released.problem();
        line_.reset();
    }
    begin_ = end_ = 0;
    expected_ = 0;
    echoNotYetRead_ = 0;
    actualBaud_ = 0;
}

PortStatus PosixSerialPort::status() const {
    return PortStatus{device_,
                      line_ != nullptr,
                      line_ ? std::string() : lastReason_,
                      opens_,
                      line_ ? degraded_ : std::string(),
                      line_ ? std::string() : lastAdvice_};
}

void PosixSerialPort::closePort() {
    wanted_ = false;
    release();
}

}  // namespace ecm::posix
