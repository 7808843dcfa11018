/*
 * Saves the figures on a background thread or, when that could not start, inside post() itself.
 * post() leaves a copy in latest_ and wakes run(), which takes it out, sets writing_ and writes
 * with the mutex released. The mutex guards latest_, writing_ and stopping_, the state both sides
 * share.
 */
#include "stats_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <ostream>
#include <system_error>
#include <utility>

namespace ecm::sim {

Status writeStatsFile(const std::string& path, const SimStats& stats) {
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << formatStats(stats);
        // Closing flushes the buffer, so a late write error still shows in the check below and the
        // old file stays in place.
        out.close();
        if (!out) return Failure{"cannot write " + temporary};
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        // Saved first, since building the message may change errno.
        const int code = errno;
        return Failure{"cannot rename " + temporary + " to " + path + ": " + std::strerror(code),
                       code};
    }
    return {};
}

StatsWriter::StatsWriter(std::string path, std::ostream& errors)
    : path_(std::move(path)), errors_(errors) {
    if (path_.empty()) return;
    try {
        thread_ = std::thread(&StatsWriter::run, this);
    } catch (const std::system_error& e) {
        // No thread: post() writes in place, as slow for the line as that is.
        errors_ << "ecmsim: cannot start the stats writer: " << e.what()
                << " (stats written between exchanges)\n";
    }
}

StatsWriter::~StatsWriter() {
    if (!thread_.joinable()) return;
    {
        const std::lock_guard lock(mutex_);
        // Set under the mutex, or the thread could check it, miss the notification and sleep on
        // while join() waits.
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void StatsWriter::post(const SimStats& stats) {
    if (path_.empty()) return;
    if (!thread_.joinable()) {
        write(stats);
        return;
    }
    {
        const std::lock_guard lock(mutex_);
        latest_ = stats;
    }
    wake_.notify_one();
}

void StatsWriter::waitUntilWritten() {
    std::unique_lock lock(mutex_);
    // Both conditions count: latest_ is already empty while its copy is still being written.
    written_.wait(lock, [this] { return !latest_ && !writing_; });
}

void StatsWriter::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return latest_ || stopping_; });
        // Stopping ends the thread only once the last figures are written.
        if (!latest_) return;
        const SimStats stats = *latest_;
        latest_.reset();
        writing_ = true;
        lock.unlock();
        write(stats);  // without the lock: post() never waits for the file
        lock.lock();
        writing_ = false;
        written_.notify_all();
    }
}

void StatsWriter::write(const SimStats& stats) {
    const Status written = writeStatsFile(path_, stats);
    // warned_ is never reset, so later failures stay silent though writing is still tried.
    if (written || warned_) return;
    errors_ << "ecmsim: " << written.problem() << " (stats not updated)\n";
    warned_ = true;
}

}  // namespace ecm::sim
