/*
 * Keeps a column's values as bytes in a small buffer that spills to a temporary file each time it
 * fills; a column that never fills it gets no file. Appending reports no failure: the first error
 * is kept in error_, stops further writing, and comes out as the Status of the read. Reading
 * flushes the buffer, rewinds the file and hands out its bytes piece by piece.
 */
#include "report/spilled_column.h"

#include <cerrno>
#include <cmath>
#include <cstring>

namespace ecm::ecmlog {

namespace {

// Must stay a multiple of eight: the file is read in pieces of this size, and visitCells takes
// only whole numbers from each. It holds 2048 numbers or 16384 single bytes.
constexpr std::size_t kBufferBytes = std::size_t{16} * 1024;
// No value in a number column: logged numbers are always finite.
const double kNoNumber = std::nan("");

void encode(SpilledColumn::Width width, const SpilledColumn::Cell& value,
            std::vector<unsigned char>& bytes) {
    // Byte and Bit columns share this path, but only a Bit column reads kNoBit back as no value; a
    // Byte column must be given a value each time.
    if (width != SpilledColumn::Width::Number) {
        bytes.push_back(value ? static_cast<unsigned char>(*value) : SpilledColumn::kNoBit);
        return;
    }
    const double number = value ? *value : kNoNumber;
    unsigned char encoded[sizeof number];
    std::memcpy(encoded, &number, sizeof number);
    bytes.insert(bytes.end(), encoded, encoded + sizeof number);
}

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
    ++size_;
    encode(width_, value, buffer_);
    if (buffer_.size() >= kBufferBytes) flush();
}

void SpilledColumn::Gathered::append(Cell value) {
    ++size_;
    encode(width_, value, bytes_);
}

void SpilledColumn::append(const Gathered& values) {
    size_ += values.size_;
    const std::vector<unsigned char>& bytes = values.bytes_;
    // A buffer of 10000 bytes and a piece of 8000 pass the limit together, so the buffer is
    // written and the piece starts the next one. The older bytes must go first to keep the order.
    if (buffer_.size() + bytes.size() < kBufferBytes) {
        buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
        return;
    }
    // A piece as large as the buffer goes to the file as it is.
    flush();
    if (bytes.size() < kBufferBytes) {
        buffer_.assign(bytes.begin(), bytes.end());
        return;
    }
    writeOut(bytes.data(), bytes.size());
}

void SpilledColumn::flush() {
    if (buffer_.empty() || error_ != 0) return;
    writeOut(buffer_.data(), buffer_.size());
    buffer_.clear();
}

void SpilledColumn::writeOut(const unsigned char* bytes, std::size_t count) {
    if (error_ != 0) return;
    if (file_ == nullptr) file_ = std::tmpfile();
    // Values appended after the column was read back go after the ones before.
    if (file_ != nullptr && readBack_ && std::fseek(file_, 0, SEEK_END) != 0) error_ = errno;
    readBack_ = false;
    // A short write need not set errno, so EIO stands in to keep error_ from staying 0.
    if (error_ == 0 && (file_ == nullptr || std::fwrite(bytes, 1, count, file_) != count))
        error_ = errno != 0 ? errno : EIO;
}

Status SpilledColumn::forEachPiece(
    const std::function<void(const unsigned char*, std::size_t)>& visit) {
    // Without a file the values are all still in the buffer, unless making the file failed, which
    // error_ reports below.
    if (file_ == nullptr) {
        visit(buffer_.data(), buffer_.size());
    } else {
        flush();
        // Makes the next write seek to the end first; a C stream needs a repositioning between
        // reading and writing.
        readBack_ = true;
        if (error_ == 0 && std::fseek(file_, 0, SEEK_SET) != 0) error_ = errno;
        std::vector<unsigned char> piece(kBufferBytes);
        while (error_ == 0) {
            const std::size_t count = std::fread(piece.data(), 1, piece.size(), file_);
            visit(piece.data(), count);
            // A short piece means the end or an error. A file of exactly 32768 bytes gives two
            // full pieces and then an empty one.
            if (count < piece.size()) {
                if (std::ferror(file_)) error_ = errno != 0 ? errno : EIO;
                break;
            }
        }
    }
    if (error_ != 0) {
        return Failure{std::string("a temporary file for the report's charts failed: ") +
                           std::strerror(error_),
                       error_};
    }
    return {};
}

}  // namespace ecm::ecmlog
