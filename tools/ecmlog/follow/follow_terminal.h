// follow's ties to the system: the log read by name, read-only and without a
// lock (each look stats the name, so a replaced file is seen and reopened;
// the writer's lock is looked at only when the log is quiet),
// the terminal through ncurses, a headless stand-in for a served follow, and
// the stop signals. The terminal is given back as it was found whichever way
// follow ends: the display's destructor ends ncurses, and INT, TERM and HUP
// only ask the loop to stop. Given the log's changes, a display's wait for a
// key is a poll of the terminal and the changes' descriptor together.
#pragma once

#include <csignal>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "follow/follow_loop.h"
#include "follow/follow_rows.h"

namespace ecm::ecmlog {

class LogFileSource : public FollowSource {
  public:
    // `lockOf` tells whether the log's writer still holds it (none: not known).
    // It is asked when a file is opened and at each look that finds nothing
    // new; a look that brings bytes keeps the last answer.
    using LockProbe = std::function<WriterLock(const FileStamp&)>;
    explicit LogFileSource(std::string path, LockProbe lockOf = {})
        : path_(std::move(path)), lockOf_(std::move(lockOf)) {}
    ~LogFileSource() override;
    LogFileSource(const LogFileSource&) = delete;
    LogFileSource& operator=(const LogFileSource&) = delete;
    Result<LogChunk> read() override;

  private:
    Status open(LogChunk& chunk);
    std::string path_;
    LockProbe lockOf_;
    int fd_ = -1;
    FileStamp stamp_;
    std::uint64_t offset_ = 0;
    WriterLock writer_ = WriterLock::Unknown;  // the lock's last answer
};

// Catches INT, TERM and HUP while it lives; the previous handlers come back after.
class StopSignals {
  public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;
    static bool raised();

  private:
    struct sigaction old_[3];
};

class CursesDisplay : public FollowDisplay {
  public:
    CursesDisplay() = default;
    // The terminal taken over, or the Failure when there is none to draw in;
    // the destructor gives it back as it was.
    Status open();
    ~CursesDisplay() override;
    CursesDisplay(const CursesDisplay&) = delete;
    CursesDisplay& operator=(const CursesDisplay&) = delete;
    int width() const override;
    int height() const override;
    void show(const std::vector<std::string>& lines) override;
    int waitForKey(double seconds) override;
    bool stopRequested() const override { return StopSignals::raised(); }
    // The wait ends on a change told by `changes` too; they outlive the display.
    void wakeOn(LogChanges& changes) { changes_ = &changes; }

  private:
    int keyWithin(double seconds);
    bool open_ = false;
    std::vector<std::string> shown_;  // the lines on the screen now
    int shownWidth_ = 0, shownHeight_ = 0;
    bool keyTaken_ = false;  // the last wait's key: the library may hold more
    LogChanges* changes_ = nullptr;
};

// For a served follow: nothing drawn, Q on standard input is not read; it
// waits the tick (or for the log's change) and ends on a signal.
class HeadlessDisplay : public FollowDisplay {
  public:
    void wakeOn(LogChanges& changes) { changes_ = &changes; }
    int width() const override { return 80; }
    int height() const override { return 25; }
    void show(const std::vector<std::string>&) override {}
    bool draws() const override { return false; }
    int waitForKey(double seconds) override;
    bool stopRequested() const override { return StopSignals::raised(); }

  private:
    LogChanges* changes_ = nullptr;
};

double steadySeconds();

}  // namespace ecm::ecmlog
