/*
 * Holds one column of cells in little memory: append packs each cell into a buffer, flush moves
 * full buffers to a temporary file, and forEach plays all the cells back in the order they came. A
 * column that never fills the buffer never touches a file. A failed file operation is remembered
 * in error_ and reported only by forEach, so its Status has to be checked even though cells were
 * already visited.
 */
#include "spilled_column.h"

#include <cerrno>
#include <cmath>
#include <cstring>

namespace ecm::ecmlog {

namespace {

// A multiple of both cell widths, 1 and 8 bytes, so no number is ever split between two pieces
// read back.
constexpr std::size_t kBufferBytes = 16 * 1024;
// Only a Bit column reads this back as an empty cell. In any other column of one byte, 2 is an
// ordinary value, so such a column must not be given empty cells.
constexpr unsigned char kNoBit = 2;  // a bit is 0 or 1
// No value in a number column: logged numbers are always finite.
const double kNoNumber = std::nan("");

}  // namespace

SpilledColumn::SpilledColumn(Width width) : width_(width) {
    buffer_.reserve(kBufferBytes);
}

SpilledColumn::~SpilledColumn() {
    if (file_ != nullptr) {
        const int closed = std::fclose(file_);  // a temporary file: nothing to lose
        static_cast<void>(closed);
    }
}

void SpilledColumn::append(Cell value) {
    // Counts runs of equal cells as they arrive: 5, 5, 7 makes 2. The size test makes the first
    // cell start a run whatever last_ holds.
    if (size_ == 0 || value != last_) ++runs_;
    last_ = value;
    ++size_;
    if (width_ != Width::Number) {
        buffer_.push_back(value ? static_cast<unsigned char>(*value) : kNoBit);
    } else {
        const double number = value ? *value : kNoNumber;
        unsigned char bytes[sizeof number];
        std::memcpy(bytes, &number, sizeof number);
        buffer_.insert(buffer_.end(), bytes, bytes + sizeof number);
    }
    if (buffer_.size() >= kBufferBytes) flush();
}

void SpilledColumn::flush() {
    if (buffer_.empty() || error_ != 0) return;
    if (file_ == nullptr) file_ = std::tmpfile();
    // Falls back to EIO so that a failure never leaves error_ at 0, which would read as success.
    if (file_ == nullptr || std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size())
        error_ = errno != 0 ? errno : EIO;
    buffer_.clear();
}

Status SpilledColumn::forEach(const std::function<void(const Cell&)>& visit) {
    const std::size_t width = width_ == Width::Number ? sizeof(double) : 1;
    const auto visitBytes = [&](const unsigned char* bytes, std::size_t count) {
        for (std::size_t at = 0; at + width <= count; at += width) {
            if (width_ != Width::Number) {
                const bool none = width_ == Width::Bit && bytes[at] == kNoBit;
                visit(none ? Cell{} : Cell{static_cast<double>(bytes[at])});
            } else {
                double number = 0;
                std::memcpy(&number, bytes + at, sizeof number);
                visit(std::isnan(number) ? Cell{} : Cell{number});
            }
        }
    };
    if (file_ != nullptr) {
        // The last cells may still be in the buffer, so they go to the file before the read from
        // its start.
        flush();
        if (error_ == 0 && std::fseek(file_, 0, SEEK_SET) != 0) error_ = errno;
        std::vector<unsigned char> piece(kBufferBytes);
        while (error_ == 0) {
            const std::size_t count = std::fread(piece.data(), 1, piece.size(), file_);
            visitBytes(piece.data(), count);
            // A short read means the end of the file or an error; ferror tells which.
            if (count < piece.size()) {
                if (std::ferror(file_)) error_ = errno != 0 ? errno : EIO;
                break;
            }
        }
    } else {
        visitBytes(buffer_.data(), buffer_.size());
    }
    if (error_ != 0) {
        return Failure{std::string("a temporary file for the report's charts failed: ") +
                           std::strerror(error_),
                       error_};
    }
    return {};
}

}  // namespace ecm::ecmlog
