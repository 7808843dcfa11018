#include "cli/log_reading.h"

#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "cli/posix_file.h"
#include "cli/work_threads.h"

namespace ecm::ecmlog {

namespace {

// No more pieces than this are in memory at once, each a read of the file
// (kReadChunk), its rows and what a command makes of them.
constexpr std::size_t kMostPiecesInFlight = 8;

struct Piece {
    enum class Stage { Reading, Read, Done };

    std::string bytes;       // as read, a piece's worth
    std::string firstLine;   // the line the bytes finish: the ones before them, and their first
    std::string_view lines;  // the whole lines of `bytes` after that
    RowPiece rows;
    PieceWork work;
    Stage stage = Stage::Reading;  // under the reading's lock
};

// The file cut at line ends: each piece's rows read on a thread, fed to the
// reader in file order on this one (where onRow is called), the command's
// work on them done on a thread and merged in file order. The lines a piece
// cannot start on its own, the preamble, heading and first row, the line
// too long to be a row and the last without its end, are fed to the reader
// as they come, as one thread would.
class PiecedRead {
  public:
    PiecedRead(const std::string& path, const LogHandlers& handlers, PieceSetup setup)
        : handlers_(handlers),
          reader_(path, handlers.onRow),
          readBytes_(setup.readBytes == 0 ? kReadChunk : setup.readBytes),
          most_(std::min<std::size_t>(kMostPiecesInFlight,
                                      2 * static_cast<std::size_t>(setup.threads))),
          threads_(setup.threads) {}

    Status read(const std::string& path);
    const DriveLog& head() const { return reader_.head(); }

  private:
    bool take(std::string& buffer, std::size_t count);
    std::unique_ptr<Piece> sparePiece();
    Status refuseLongLine(std::string_view bytes);
    void start(std::unique_ptr<Piece> piece);
    void feed(Piece& piece);
    void done(Piece& piece);
    void merge();
    Status advance(std::size_t most);
    void endWork();

    const LogHandlers& handlers_;
    LogReader reader_;
    std::string tail_;  // the bytes after the last line end so far
    Status status_;     // the reading's, on this thread
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::unique_ptr<Piece>> flight_;  // in file order
    std::size_t fed_ = 0;                        // of flight_, from the front
    std::unique_ptr<Piece> merging_;             // out of flight_, being merged
    std::vector<std::unique_ptr<Piece>> spare_;  // under the lock: the merges give them back
    std::size_t readBytes_, most_;
    WorkThreads threads_;  // last, so that it ends before the pieces its tasks read go
};

Status PiecedRead::read(const std::string& path) {
    Status file = readRegularFileInBuffers(
        path, kLogFile, readBytes_,
        [this](std::string& buffer, std::size_t count) { return take(buffer, count); });
    // A fault in the pieces read before a failure of the file comes first.
    if (status_) status_ = advance(0);
    if (!status_) return status_;
    if (!file) return file;
    if (Status last = reader_.feed(tail_); !last) return last;
    endWork();
    return reader_.finish();
}

// One read of the file: its whole lines a piece, the rest kept for the next.
bool PiecedRead::take(std::string& buffer, std::size_t count) {
    const std::string_view bytes(buffer.data(), count);
    const std::size_t first = bytes.find('\n');
    if (first == std::string_view::npos) {
        if (tail_.size() + count > kLongestLine) {
            status_ = refuseLongLine(bytes);
            return false;
        }
        tail_.append(bytes);
        return true;
    }
    std::unique_ptr<Piece> piece = sparePiece();
    std::swap(piece->bytes, buffer);
    const std::string_view read(piece->bytes.data(), count);
    const std::size_t last = read.rfind('\n');
    std::string_view lines = read.substr(first + 1, last - first);
    piece->firstLine.assign(tail_);
    piece->firstLine.append(read.substr(0, first + 1));
    tail_.assign(read.substr(last + 1));
    if (!reader_.readyForPieces()) {
        // The preamble, heading and first row, as they come.
        std::string_view line = piece->firstLine;
        status_ = reader_.feedUntilRows(line);
        if (status_) status_ = reader_.feedUntilRows(lines);
        piece->firstLine.clear();
    }
    piece->lines = lines;
    // A read that held no more than the first lines is a piece of nothing.
    if (status_ && piece->firstLine.empty() && lines.empty()) {
        const std::lock_guard lock(mutex_);
        spare_.push_back(std::move(piece));
    } else if (status_) {
        start(std::move(piece));
    }
    if (status_) status_ = advance(most_ - 1);
    return status_.ok();
}

// A piece merged before, or a new one.
std::unique_ptr<Piece> PiecedRead::sparePiece() {
    const std::lock_guard lock(mutex_);
    if (spare_.empty()) return std::make_unique<Piece>();
    std::unique_ptr<Piece> piece = std::move(spare_.back());
    spare_.pop_back();
    return piece;
}

// A line longer than any row: the reader refuses it where one thread would,
// once every piece before it is fed.
Status PiecedRead::refuseLongLine(std::string_view bytes) {
    Status read = advance(0);
    if (read) read = reader_.feed(tail_);
    if (read) read = reader_.feed(bytes);
    return read;
}

void PiecedRead::start(std::unique_ptr<Piece> piece) {
    Piece* reading = piece.get();
    reading->rows.clear();
    reading->work = {};
    reading->stage = Piece::Stage::Reading;
    {
        const std::lock_guard lock(mutex_);
        flight_.push_back(std::move(piece));
    }
    threads_.run([this, reading] {
        reader_.readPiece(reading->firstLine, reading->rows);
        reader_.readPiece(reading->lines, reading->rows);
        const std::lock_guard lock(mutex_);
        reading->stage = Piece::Stage::Read;
        changed_.notify_all();
    });
}

// Its rows to the reader, then the command's work on them.
void PiecedRead::feed(Piece& piece) {
    status_ = reader_.feedPiece(piece.rows);
    if (!status_ || !handlers_.pieceWork) {
        done(piece);
        return;
    }
    piece.work = handlers_.pieceWork();
    threads_.runNext([this, &piece] {
        const DriveLog& head = reader_.head();
        piece.rows.forEachPair([&](const DriveLog::Row& row, const DriveLog::Row* next) {
            piece.work.add(head, row, next);
        });
        if (piece.work.finish) piece.work.finish(head);
        done(piece);
    });
}

void PiecedRead::done(Piece& piece) {
    const std::lock_guard lock(mutex_);
    piece.stage = Piece::Stage::Done;
    changed_.notify_all();
}

// The piece at the front, done, merged on a thread while the reading goes
// on: one merge at a time, so they stay in file order, and ahead of the
// pieces waiting to be read, since the reading waits for the pieces it frees.
void PiecedRead::merge() {
    threads_.runNext([this] {
        if (merging_->work.merge) merging_->work.merge(reader_.head());
        const std::lock_guard lock(mutex_);
        spare_.push_back(std::move(merging_));
        changed_.notify_all();
    });
}

// Feeds the pieces read and merges the ones done, in file order, until no
// more than `most` are in flight (and with none, the last merge is done).
Status PiecedRead::advance(std::size_t most) {
    std::unique_lock lock(mutex_);
    for (;;) {
        bool moved = false;
        while (status_ && fed_ < flight_.size() && flight_[fed_]->stage == Piece::Stage::Read) {
            Piece& piece = *flight_[fed_++];
            lock.unlock();
            feed(piece);
            lock.lock();
            moved = true;
        }
        if (status_ && !merging_ && fed_ > 0 && flight_.front()->stage == Piece::Stage::Done) {
            merging_ = std::move(flight_.front());
            flight_.pop_front();
            --fed_;
            lock.unlock();
            merge();
            lock.lock();
            moved = true;
        }
        if (!status_ || (flight_.size() <= most && (most > 0 || !merging_))) return status_;
        if (!moved) changed_.wait(lock);
    }
}

// The last row with none after it, for the command's work.
void PiecedRead::endWork() {
    if (!handlers_.pieceWork) return;
    RowPiece end;
    reader_.endPiece(end);
    const PieceWork work = handlers_.pieceWork();
    end.forEachPair([&](const DriveLog::Row& row, const DriveLog::Row* next) {
        work.add(reader_.head(), row, next);
    });
    if (work.finish) work.finish(reader_.head());
    work.merge(reader_.head());
}

}  // namespace

Result<int> readingThreads(const char* setting, unsigned cores) {
    if (setting == nullptr || *setting == '\0') return cores == 0 ? 1 : static_cast<int>(cores);
    const std::string_view text = setting;
    int threads = 0;
    const auto [end, code] = std::from_chars(text.data(), text.data() + text.size(), threads);
    if (code != std::errc() || end != text.data() + text.size() || threads < 1 ||
        threads > kMostReadingThreads) {
        return Failure{"ECMLOG_THREADS is \"" + std::string(text) +
                       "\": give a whole number of threads to read a log with, 1 to " +
                       std::to_string(kMostReadingThreads) + ", or unset it for one a core"};
    }
    return threads;
}

Result<int> readingThreads() {
    return readingThreads(std::getenv("ECMLOG_THREADS"), std::thread::hardware_concurrency());
}

Result<DriveLog> readLog(const std::string& path, const LogHandlers& handlers,
                         const Complain& complain) {
    const Result<int> threads = readingThreads();
    if (!threads) return threads.failure();
    return readLog(path, handlers, complain, PieceSetup{*threads, kReadChunk});
}

Result<DriveLog> readLog(const std::string& path, const LogHandlers& handlers,
                         const Complain& complain, PieceSetup setup) {
    PiecedRead reading(path, handlers, setup);
    if (Status read = reading.read(path); !read) return read.failure();
    const std::string warningPrefix = "warning: " + path + ": ";
    for (const std::string& warning : reading.head().warnings) complain(warningPrefix + warning);
    return reading.head();
}

Result<DriveLog> readLog(const std::string& path, const LogReader::RowHandler& onRow,
                         const Complain& complain) {
    return readLog(path, LogHandlers{onRow, {}}, complain);
}

namespace {

// A log's head as its first piece gives it: the preamble and heading. Whether
// the log itself reads is told when it is read.
DriveLog firstPieceHead(const std::string& path) {
    LogReader reader(path, [](const DriveLog&, const DriveLog::Row&, const DriveLog::Row*) {});
    const Status read = readRegularFileInPieces(path, kLogFile, [&](std::string_view piece) {
        // A fault is found again, and told, by the whole read.
        static_cast<void>(reader.feed(piece));
        return false;
    });
    return read ? reader.head() : DriveLog{};
}

// The date of a log's preamble: empty when it has none that reads as YYYY-MM-DD.
std::string preambleDate(const std::string& path) {
    const DriveLog head = firstPieceHead(path);
    return clockStart(head) ? head.dateText : std::string();
}

}  // namespace

std::optional<ClockStart> preambleStart(const std::string& path) {
    return clockStart(firstPieceHead(path));
}

bool picked(const Command& command, const std::string& path, const Complain& complain) {
    if (command.since.empty() && command.until.empty()) return true;
    const std::string date = preambleDate(path);
    if (date.empty()) {
        complain("warning: " + path + ": no date as YYYY-MM-DD in its first line; left out");
        return false;
    }
    return date >= command.since && (command.until.empty() || date <= command.until);
}

std::string pickedNothing(const Command& command) {
    return "no log given starts between " +
           (command.since.empty() ? std::string("any date") : command.since) + " and " +
           (command.until.empty() ? std::string("any date") : command.until);
}

}  // namespace ecm::ecmlog
