// The log's changes told by the system (inotify): the log file's writes, and
// its folder's names coming and going, so a log not there yet or replaced is
// watched in its turn; for a folder followed, the writes to any file in it.
// Where no notification can be had (no inotify, or a network filesystem whose
// remote writes it would never see) it tells none, and follow looks by time.
#pragma once

#include <string>

#include "follow/follow_loop.h"

namespace ecm::ecmlog {

class LogWatch : public LogChanges {
  public:
    // `path` is the log, or the folder of logs, that follow is given.
    explicit LogWatch(std::string path);
    ~LogWatch() override;
    LogWatch(const LogWatch&) = delete;
    LogWatch& operator=(const LogWatch&) = delete;
    bool notifies() const override { return fd_ >= 0; }
    int descriptor() const override { return fd_; }
    // Every waiting notification read; a new file at the log's name watched.
    // A failed read ends the telling: follow looks by time from then on.
    void take() override;

  private:
    bool watchFolder(const std::string& folder, bool itsWrites);
    void watchFile();
    void stop();
    std::string path_;
    int fd_ = -1;
    int folderWatch_ = -1;
    int fileWatch_ = -1;
};

}  // namespace ecm::ecmlog
