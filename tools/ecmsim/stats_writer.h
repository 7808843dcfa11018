// The --stats file, written off the line's path. The I/O loop hands over a
// copy of the figures when an exchange ends and goes straight back to the
// line; a thread of the writer's own puts the newest copy in the file through
// a temporary file and a rename. Copies handed over while it is writing are
// coalesced: the next write takes the newest, and the last one is written
// before the writer is gone.
#pragma once

#include <condition_variable>
#include <iosfwd>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/failure.h"
#include "sim_stats.h"

namespace ecm::sim {

// Writes the stats file through a temporary file and a rename, so a reader
// never sees half of it.
Status writeStatsFile(const std::string& path, const SimStats& stats);

class StatsWriter {
  public:
    // An empty `path` writes nothing. The first failure to write is reported
    // once on `errors`. The thread takes the signal mask of the one that makes
    // the writer: make it after the stop signals are blocked.
    StatsWriter(std::string path, std::ostream& errors);
    // Writes the figures last handed over, if they are not in the file yet,
    // and joins the thread.
    ~StatsWriter();
    StatsWriter(const StatsWriter&) = delete;
    StatsWriter& operator=(const StatsWriter&) = delete;

    // Hands over the figures to write and returns without waiting for the file.
    void post(const SimStats& stats);
    // Blocks until everything handed over was written, or failed to be (the
    // loop never calls it; a test does, to know each set was taken alone).
    void waitUntilWritten();

  private:
    void run();
    void write(const SimStats& stats);

    const std::string path_;
    std::ostream& errors_;
    bool warned_ = false;  // only the writing side touches it
    std::mutex mutex_;
    std::condition_variable wake_;     // the thread's: figures or stopping
    std::condition_variable written_;  // waitUntilWritten's: nothing left
    std::optional<SimStats> latest_;   // handed over, not yet taken for writing
    bool writing_ = false;
    bool stopping_ = false;
    std::thread thread_;  // declared last: it starts once the rest is ready
};

}  // namespace ecm::sim
