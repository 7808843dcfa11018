// Opening a port is a list of steps, each recorded in the Line so that its
// destructor (or release()) undoes exactly what was done, in reverse order:
//   open -> check it is a serial port, save state and timeouts -> 8192 8N1, DTR/RTS on -> reads
//   that never wait -> drop stale input -> arrival events.
// Notes on the drivers:
// - Sharing mode 0 keeps other programs out; a port held by one gives
//   ERROR_ACCESS_DENIED (or ERROR_SHARING_VIOLATION) at CreateFileW.
// - Windows has no carrier-detect handshake unless the DCB asks for one (this
//   one does not), so carrier detect is always ignored.
// - ReadIntervalTimeout = MAXDWORD with both read totals 0 makes a read return
//   at once with what is there. Wine does not keep that promise for an
//   overlapped read on a pseudo-terminal (the read stays pending), so only the
//   count ClearCommError reports is ever read, which is there already.
// - Wine aborts every WaitCommEvent on a pseudo-terminal after a moment with
//   mask 0; after a few such wakes in a row the port is taken to report no
//   arrival events and the pacer waits by time.
// - Wine reports 38400 baud for a pseudo-terminal whatever was set; only there
//   (Wine is seen from ntdll's wine_get_version) that rate is let through.
// - A transfer whose cancel does not complete (a driver that hangs after its
//   adapter was pulled) keeps its OVERLAPPED and buffer: they are handed to a
//   list that frees each once the system is done with it, never before.
// - An unplugged USB adapter fails ClearCommError, reads and writes; the line is
//   then closed so that the port can come back under the same name.
#include "platform/windows/serial_port.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "platform/windows/latency_timer.h"
#include "platform/windows/note_text.h"
#include "platform/windows/serial_rules.h"
#include "platform/windows/system_text.h"
#include "screen/console_text.h"

namespace ecm::windows {
namespace {

static_assert(kErrorFileNotFound == ERROR_FILE_NOT_FOUND &&
              kErrorPathNotFound == ERROR_PATH_NOT_FOUND &&
              kErrorAccessDenied == ERROR_ACCESS_DENIED &&
              kErrorSharingViolation == ERROR_SHARING_VIOLATION && kEventReceivedChar == EV_RXCHAR);

constexpr std::size_t kReadChunk = 2048;
constexpr DWORD kDriverQueueBytes = 4096;
constexpr DWORD kCancelWaitMs = 100;

std::string failure(const std::string& port, const char* what, DWORD error) {
    // finishOverlapped's word for a transfer the driver kept after its cancel.
    if (error == ERROR_IO_INCOMPLETE)
        return port + ": " + what + ": driver hung (replug the adapter)";
    return port + ": " + what + ": " + systemMessage(error);
}

// A step of the line's set-up that the system refused, with its error.
Failure lineFailure(const std::string& port, const char* what) {
    const DWORD error = GetLastError();
    return {failure(port, what, error), static_cast<int>(error)};
}

void addNote(std::vector<std::string>& notes, const std::string& note) {
    if (!note.empty()) notes.push_back(note);
}

// An overlapped operation's event (manual reset, as GetOverlappedResult
// wants) and the bytes it reads or writes or the event mask it fills in, which
// must stay put while it runs.
struct Pending {
    OVERLAPPED overlapped{};
    bool inFlight = false;
    std::vector<std::uint8_t> data;
    DWORD eventMask = 0;  // where WaitCommEvent puts what happened

    Pending() { overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr); }
    ~Pending() {
        if (overlapped.hEvent != nullptr)
            static_cast<void>(CloseHandle(overlapped.hEvent));  // nothing to tell
    }
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;

    bool usable() const { return overlapped.hEvent != nullptr; }
    bool done() const { return WaitForSingleObject(overlapped.hEvent, 0) == WAIT_OBJECT_0; }
    void restart() {
        const HANDLE event = overlapped.hEvent;
        overlapped = OVERLAPPED{};
        overlapped.hEvent = event;
        // Fails only for a bad handle, which usable() excludes.
        static_cast<void>(ResetEvent(event));
    }
};

// Transfers whose cancel did not complete in time: the system may still write
// into them. Each is freed once its event says the system is done with it.
std::vector<std::unique_ptr<Pending>>& stranded() {
    static std::vector<std::unique_ptr<Pending>> list;
    return list;
}

void freeFinishedStranded() {
    std::erase_if(stranded(), [](const std::unique_ptr<Pending>& op) { return op->done(); });
}

// After a cancel: waits a little for the transfer to end; one that does not is
// handed to the stranded list and `op` starts afresh. True when it ended.
bool settleCancelled(std::unique_ptr<Pending>& op) {
    if (!op->inFlight) return true;
    if (WaitForSingleObject(op->overlapped.hEvent, kCancelWaitMs) == WAIT_OBJECT_0) {
        op->inFlight = false;
        return true;
    }
    stranded().push_back(std::move(op));
    op = std::make_unique<Pending>();
    return false;
}

// Waits at most `ms` for an overlapped operation begun on `handle`; cancels it
// when it is not done by then. The count done, or -1 with the error; a
// transfer the driver does not give back gives ERROR_IO_INCOMPLETE.
long finishOverlapped(HANDLE handle, std::unique_ptr<Pending>& op, DWORD ms, DWORD& error) {
    DWORD done = 0;
    if (WaitForSingleObject(op->overlapped.hEvent, ms) != WAIT_OBJECT_0) {
        static_cast<void>(CancelIo(handle));  // fails only when nothing is left to cancel
        if (!settleCancelled(op)) {
            error = ERROR_IO_INCOMPLETE;
            return -1;
        }
    }
    op->inFlight = false;
    if (GetOverlappedResult(handle, &op->overlapped, &done, FALSE)) return static_cast<long>(done);
    error = GetLastError();
    return -1;
}

// Wine says who it is through ntdll; Windows has no such export.
bool runningUnderWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace

std::string portNameFromEnvironment() {
    return portNameFrom(std::getenv("ECM_PORT"));
}

// One open port and the record of what was done to it.
struct WinSerialPort::Line {
    std::string port;
    HANDLE handle = INVALID_HANDLE_VALUE;
    DCB original{};
    bool stateSaved = false;
    COMMTIMEOUTS originalTimeouts{};
    bool timeoutsSaved = false;
    unsigned long baud = 0;
    std::vector<std::string> notes;
    std::vector<std::string> degraded;  // for the screen: what the user may have to act on
    std::string advice;                 // with a refusal: what the user can do
    std::unique_ptr<Pending> reading = std::make_unique<Pending>();
    std::unique_ptr<Pending> writing = std::make_unique<Pending>();
    std::unique_ptr<Pending> arrival = std::make_unique<Pending>();
    bool arrivalEvents = false;  // the driver reports arriving bytes
    ArrivalEventTrust arrivalTrust;

    explicit Line(std::string name) : port(std::move(name)) {}
    ~Line() { static_cast<void>(release()); }  // a close told nobody
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    Status open();
    Status release();

  private:
    Status openDevice();
    Status saveState();
    Status configureLine();
    Status setTimeouts();
    Status dropStaleInput();
    void askForArrivalEvents();
    void lookAtLatencyTimer();
};

Status WinSerialPort::Line::open() {
    if (!reading->usable() || !writing->usable() || !arrival->usable())
        return Failure{port +
                       ": no event for the port's transfers: " + systemMessage(GetLastError())};
    for (auto step : {&Line::openDevice, &Line::saveState, &Line::configureLine, &Line::setTimeouts,
                      &Line::dropStaleInput}) {
        if (Status done = (this->*step)(); !done) return done;
    }
    askForArrivalEvents();
    lookAtLatencyTimer();
    return {};
}

Status WinSerialPort::Line::openDevice() {
    handle = CreateFileW(devicePathFor(port).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                         OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (handle != INVALID_HANDLE_VALUE) return {};
    const DWORD error = GetLastError();
    return Failure{openFailureText(port, error, systemMessage(error)), static_cast<int>(error)};
}

Status WinSerialPort::Line::saveState() {
    COMMPROP properties{};
    if (!GetCommProperties(handle, &properties))
        return Failure{port + " is not a serial port (" + systemMessage(GetLastError()) + ")"};
    // A state Windows cannot express (Wine: a pseudo-terminal left at a rate
    // with no standard number) fails to read; it is then not put back.
    original.DCBlength = sizeof original;
    stateSaved = GetCommState(handle, &original) != FALSE;
    if (!GetCommTimeouts(handle, &originalTimeouts))
        return lineFailure(port, "cannot read its timeouts");
    timeoutsSaved = true;
    return {};
}

Status WinSerialPort::Line::configureLine() {
    // A larger driver queue than some give by default; only a help.
    if (!SetupComm(handle, kDriverQueueBytes, kDriverQueueBytes))
        addNote(notes, "driver queue: " + systemMessage(GetLastError()));
    DCB dcb = original;
    if (!stateSaved) {
        dcb = DCB{};
        dcb.DCBlength = sizeof dcb;
        // Flow control stays off, but the driver still checks these are sane.
        dcb.XonChar = 0x11;
        dcb.XoffChar = 0x13;
        dcb.XonLim = kDriverQueueBytes / 4;
        dcb.XoffLim = kDriverQueueBytes / 4;
    }
    dcb.BaudRate = kLineBaud;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    // Some interfaces draw their power from DTR and RTS.
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    if (!SetCommState(handle, &dcb)) return lineFailure(port, "cannot set 8192 baud, 8N1");
    DCB check{};
    check.DCBlength = sizeof check;
    if (!GetCommState(handle, &check)) return lineFailure(port, "cannot read the settings back");
    baud = check.BaudRate;
    const RateCheck rate = checkRateReadBack(port, baud, runningUnderWine());
    if (!rate.refusal.empty()) {
        advice = rate.advice;
        return Failure{rate.refusal};
    }
    addNote(notes, rate.note);
    addNote(degraded, rate.note);
    return {};
}

Status WinSerialPort::Line::setTimeouts() {
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    if (!SetCommTimeouts(handle, &timeouts)) return lineFailure(port, "cannot set its timeouts");
    return {};
}

Status WinSerialPort::Line::dropStaleInput() {
    // Bytes that came in before the line was set up are noise at the wrong rate.
    if (!PurgeComm(handle, PURGE_RXCLEAR | PURGE_RXABORT))
        return lineFailure(port, "cannot clear its input");
    return {};
}

void WinSerialPort::Line::askForArrivalEvents() {
    arrivalEvents = SetCommMask(handle, EV_RXCHAR) != FALSE;
    if (!arrivalEvents) addNote(notes, "no arrival events (" + systemMessage(GetLastError()) + ")");
}

// A driver that keeps no timer in the registry is not asked: most hold
// nothing back, and the rest give no way to tell.
void WinSerialPort::Line::lookAtLatencyTimer() {
    const Result<unsigned long> latency = adapterLatencyMs(port);
    if (!latency) return;
    const std::string hint = latencyHint(port, *latency);
    addNote(notes, hint);
    // First on the screen's row: the user can act on it.
    if (!hint.empty()) degraded.insert(degraded.begin(), hint);
}

// Undoes the steps in reverse order. A port whose adapter is gone fails these
// calls; nothing is left to undo there, so only the close itself is reported.
Status WinSerialPort::Line::release() {
    Status problem;
    if (handle == INVALID_HANDLE_VALUE) return problem;
    if (reading->inFlight || writing->inFlight || arrival->inFlight) {
        // Every transfer must be over before its OVERLAPPED goes away; one the
        // driver does not give back is kept on the stranded list instead.
        static_cast<void>(CancelIo(handle));  // fails only when nothing is left to cancel
        for (std::unique_ptr<Pending>* op : {&reading, &writing, &arrival})
            static_cast<void>(settleCancelled(*op));  // one not ended is stranded, not lost
    }
    freeFinishedStranded();
    // An adapter that is gone refuses these; nothing is left to put back there.
    if (timeoutsSaved) static_cast<void>(SetCommTimeouts(handle, &originalTimeouts));
    if (stateSaved) static_cast<void>(SetCommState(handle, &original));
    if (!CloseHandle(handle)) problem = lineFailure(port, "cannot close");
    handle = INVALID_HANDLE_VALUE;
    timeoutsSaved = stateSaved = arrivalEvents = false;
    return problem;
}

WinSerialPort::WinSerialPort(std::string portName, SecondsSource seconds)
    : portName_(std::move(portName)), seconds_(std::move(seconds)) {}

WinSerialPort::~WinSerialPort() {
    closePort();
}

bool WinSerialPort::isOpen() const {
    return line_ != nullptr;
}

Status WinSerialPort::openPort() {
    if (line_) return {};
    wanted_ = true;
    lastAttempt_ = seconds_();
    if (tryOpen()) return {};
    return Failure{lastReason_};
}

bool WinSerialPort::tryOpen() {
    auto line = std::make_unique<Line>(portName_);
    if (Status opened = line->open(); !opened) {
        lastReason_ = opened.problem();
        lastAdvice_ = line->advice;
        return false;  // the Line's destructor undoes what was done
    }
    lastAdvice_.clear();
    actualBaud_ = line->baud;
    notes_ = line->notes;
    degraded_ = line->degraded;
    ++opens_;
    line_ = std::move(line);
    lastReason_.clear();
    received_.clear();
    nextByte_ = 0;
    return true;
}

// The DCB never asks for carrier detect, so it is ignored whatever the mode.
void WinSerialPort::setCarrierMode(int) {}

bool WinSerialPort::reopenIfDue() {
    if (!wanted_) return false;
    const double now = seconds_();
    if (now - lastAttempt_ < kReopenInterval) return false;
    lastAttempt_ = now;
    return tryOpen();
}

double WinSerialPort::secondsUntilReopen() const {
    if (!wanted_ || line_) return -1;
    return std::max(0.0, lastAttempt_ + kReopenInterval - seconds_());
}

bool WinSerialPort::ready() {
    return line_ != nullptr || reopenIfDue();
}

bool WinSerialPort::bytesWaiting() {
    if (nextByte_ < received_.size()) return true;
    return ready() && fillBuffer();
}

// Reads what the driver holds, never more, into the (empty) buffer.
bool WinSerialPort::fillBuffer() {
    received_.clear();
    nextByte_ = 0;
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(line_->handle, &errors, &status)) {
        lose(failure(portName_, "the port stopped answering", GetLastError()));
        return false;
    }
    if (status.cbInQue == 0) return false;
    std::unique_ptr<Pending>& op = line_->reading;
    op->restart();
    op->data.resize(std::min<std::size_t>(status.cbInQue, kReadChunk));
    DWORD count = 0;
    long got = -1;
    DWORD error = 0;
    if (ReadFile(line_->handle, op->data.data(), static_cast<DWORD>(op->data.size()), &count,
                 &op->overlapped)) {
        got = static_cast<long>(count);
    } else if ((error = GetLastError()) == ERROR_IO_PENDING) {
        op->inFlight = true;
        got = finishOverlapped(line_->handle, op, kWriteWaitMs, error);
    }
    if (got < 0) {
        // A read cancelled because the bytes did not come after all is no failure.
        if (error != ERROR_OPERATION_ABORTED) lose(failure(portName_, "cannot read", error));
        return false;
    }
    received_.assign(op->data.begin(), op->data.begin() + got);
    return got > 0;
}

std::uint8_t WinSerialPort::readByte() {
    if (nextByte_ >= received_.size()) return 0;  // callers ask bytesWaiting first
    return received_[nextByte_++];
}

int WinSerialPort::writeByte(std::uint8_t byte) {
    if (!ready()) return 0;
    std::unique_ptr<Pending>& op = line_->writing;
    op->restart();
    op->data.assign(1, byte);
    DWORD count = 0;
    DWORD error = 0;
    long written = -1;
    if (WriteFile(line_->handle, op->data.data(), 1, &count, &op->overlapped)) {
        written = static_cast<long>(count);
    } else if ((error = GetLastError()) == ERROR_IO_PENDING) {
        op->inFlight = true;
        written = finishOverlapped(line_->handle, op, kWriteWaitMs, error);
    }
    if (written == 1) return 1;
    // Not taken in time (cancelled) is a 0 for this byte; anything else is a lost port.
    if (written < 0 && error != ERROR_OPERATION_ABORTED)
        lose(failure(portName_, "cannot write", error));
    return 0;
}

bool WinSerialPort::arrivalEventsWork() const {
    return line_ != nullptr && line_->arrivalEvents;
}

HANDLE WinSerialPort::arrivalEvent() {
    if (!line_ || !line_->arrivalEvents) return nullptr;
    Pending& op = *line_->arrival;
    if (op.inFlight) return op.overlapped.hEvent;
    op.restart();
    op.eventMask = 0;
    if (WaitCommEvent(line_->handle, &op.eventMask, &op.overlapped)) {
        // Completed at once: a byte came in since the last check.
        op.inFlight = true;  // arrivalWaitEnded takes note of it
        // A bad handle cannot be: usable() holds.
        static_cast<void>(SetEvent(op.overlapped.hEvent));
        return op.overlapped.hEvent;
    }
    if (const DWORD error = GetLastError(); error != ERROR_IO_PENDING) {
        line_->arrivalEvents = false;
        addNote(notes_, "no arrival events (" + systemMessage(error) + ")");
        return nullptr;
    }
    op.inFlight = true;
    return op.overlapped.hEvent;
}

void WinSerialPort::arrivalWaitEnded() {
    if (!line_ || !line_->arrival->inFlight) return;
    Pending& op = *line_->arrival;
    if (!op.done()) return;  // still waiting
    op.inFlight = false;
    DWORD unused = 0;
    const bool ok = GetOverlappedResult(line_->handle, &op.overlapped, &unused, FALSE) != FALSE;
    if (!line_->arrivalTrust.waitEnded(ok, op.eventMask)) {
        line_->arrivalEvents = false;
        addNote(notes_, "no arrival events: empty checks wait 2 ms each");
    }
}

// The port went away: close it so that it can come back, and try again later.
void WinSerialPort::lose(std::string reason) {
    release();
    lastReason_ = std::move(reason);
    lastAdvice_.clear();
    lastAttempt_ = seconds_();
}

void WinSerialPort::release() {
    if (line_) {
        if (Status released = line_->release(); !released) lastReason_ = released.problem();
        line_.reset();
    }
    received_.clear();
    nextByte_ = 0;
    actualBaud_ = 0;
}

PortStatus WinSerialPort::status() const {
    const bool open = line_ != nullptr;
    return PortStatus{
        portName_,
        open,
        open ? std::string() : lastReason_,
        opens_,
        open ? notesForRows(degraded_, static_cast<std::size_t>(kColumns), kDegradedRows)
             : std::string(),
        open ? std::string() : lastAdvice_};
}

void WinSerialPort::closePort() {
    wanted_ = false;
    release();
}

}  // namespace ecm::windows
