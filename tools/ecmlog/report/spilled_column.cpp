#include "report/spilled_column.h"

#include <cerrno>
#include <cmath>
#include <cstring>

namespace ecm::ecmlog {

namespace {

constexpr std::size_t kBufferBytes = std::size_t{16} * 1024;
constexpr unsigned char kNoBit = 2;  // a bit is 0 or 1
// No value in a number column: logged numbers are always finite.
const double kNoNumber = std::nan("");

void encode(SpilledColumn::Width width, const SpilledColumn::Cell& value,
            std::vector<unsigned char>& bytes) {
    if (width != SpilledColumn::Width::Number) {
        bytes.push_back(value ? static_cast<unsigned char>(*value) : kNoBit);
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
    if (error_ != 0) return;
    if (file_ == nullptr) file_ = std::tmpfile();
    if (file_ == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
        error_ = errno != 0 ? errno : EIO;
}

void SpilledColumn::flush() {
    if (buffer_.empty() || error_ != 0) return;
    if (file_ == nullptr) file_ = std::tmpfile();
    if (file_ == nullptr || std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size())
        error_ = errno != 0 ? errno : EIO;
    buffer_.clear();
}

namespace {

// The cells of a piece of the column's bytes, in the column's own width.
void visitCells(SpilledColumn::Width width, const unsigned char* bytes, std::size_t count,
                const std::function<void(const SpilledColumn::Cell&)>& visit) {
    using Cell = SpilledColumn::Cell;
    if (width == SpilledColumn::Width::Number) {
        for (std::size_t at = 0; at + sizeof(double) <= count; at += sizeof(double)) {
            double number = 0;
            std::memcpy(&number, bytes + at, sizeof number);
            visit(std::isnan(number) ? Cell{} : Cell{number});
        }
        return;
    }
    for (std::size_t at = 0; at < count; ++at) {
        const bool none = width == SpilledColumn::Width::Bit && bytes[at] == kNoBit;
        visit(none ? Cell{} : Cell{static_cast<double>(bytes[at])});
    }
}

}  // namespace

Status SpilledColumn::forEach(const std::function<void(const Cell&)>& visit) {
    if (file_ == nullptr) {
        visitCells(width_, buffer_.data(), buffer_.size(), visit);
    } else {
        flush();
        if (error_ == 0 && std::fseek(file_, 0, SEEK_SET) != 0) error_ = errno;
        std::vector<unsigned char> piece(kBufferBytes);
        while (error_ == 0) {
            const std::size_t count = std::fread(piece.data(), 1, piece.size(), file_);
            visitCells(width_, piece.data(), count, visit);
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
