// A folder of drives followed: each look lists the folder and reads the
// newest drive's log; when a newer one appears (the next drive began) the
// bytes are that file's from its start, told as a replaced log, so the charts
// and the page start over on it. An empty folder is a missing log.
#pragma once

#include <memory>
#include <string>

#include "follow/follow_loop.h"
#include "follow/follow_terminal.h"

namespace ecm::ecmlog {

class FolderSource : public FollowSource {
  public:
    FolderSource(std::string folder, LogFileSource::LockProbe lockOf)
        : folder_(std::move(folder)), lockOf_(std::move(lockOf)) {}
    Result<LogChunk> read() override;
    // The drive's file being read; empty before the first.
    const std::string& drive() const { return drive_; }

  private:
    std::string folder_;
    LogFileSource::LockProbe lockOf_;
    std::string drive_;
    std::unique_ptr<LogFileSource> source_;
};

}  // namespace ecm::ecmlog
