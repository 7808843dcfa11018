// One column of a long drive kept on disk while the log is read: its values
// appended to an anonymous temporary file (a byte each for a raw byte or a
// flag bit, eight for any other number), read back in order once at the end.
// What it holds grows with the drive, the memory it takes does not. A piece
// of the drive read on a thread of its own gathers its values apart
// (Gathered) and they are appended in file order in one go; values appended
// after a read go after the ones before.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/failure.h"

namespace ecm::ecmlog {

class SpilledColumn {
  public:
    enum class Width { Byte, Bit, Number };
    using Cell = std::optional<double>;

    explicit SpilledColumn(Width width);
    ~SpilledColumn();
    SpilledColumn(const SpilledColumn&) = delete;
    SpilledColumn& operator=(const SpilledColumn&) = delete;

    // A Byte column holds 0-255; a Bit column 0, 1 or no value (a flag bit
    // with no packet after it); a Number column any finite number or none.
    void append(Cell value);
    std::size_t size() const { return size_; }

    // Values in the column's own bytes, kept in memory: what append() would
    // have written of them.
    class Gathered {
      public:
        explicit Gathered(Width width, std::size_t expected = 0) : width_(width) {
            bytes_.reserve(expected * (width == Width::Number ? sizeof(double) : 1));
        }
        void append(Cell value);
        // The same, quicker: a Byte column's 0-255 or a Bit column's 0 or 1;
        // a Number column's number.
        void appendByte(std::uint8_t value) {
            bytes_.push_back(value);
            ++size_;
        }
        void appendNumber(double value) {
            const std::size_t at = bytes_.size();
            bytes_.resize(at + sizeof value);
            std::memcpy(bytes_.data() + at, &value, sizeof value);
            ++size_;
        }
        std::size_t size() const { return size_; }
        // None, the memory kept for as many again.
        void clear() {
            bytes_.clear();
            size_ = 0;
        }

      private:
        friend class SpilledColumn;
        Width width_;
        std::vector<unsigned char> bytes_;
        std::size_t size_ = 0;
    };
    // Each of `values` (of this column's width), in order.
    void append(const Gathered& values);

    // Each value in order; a failure of the temporary file (made or written) ends it.
    template <typename Visit>
    Status forEach(Visit&& visit) {
        return forEachPiece([this, &visit](const unsigned char* bytes, std::size_t count) {
            visitCells(bytes, count, visit);
        });
    }

    // How a Bit column keeps no value: a bit is 0 or 1.
    static constexpr unsigned char kNoBit = 2;

  private:
    void flush();
    void writeOut(const unsigned char* bytes, std::size_t count);
    // The column's bytes in order, a buffer's worth at a time.
    Status forEachPiece(const std::function<void(const unsigned char*, std::size_t)>& visit);
    // The cells of a piece of the column's bytes; no value in a number column
    // is a NaN, since logged numbers are always finite.
    template <typename Visit>
    void visitCells(const unsigned char* bytes, std::size_t count, Visit& visit) const {
        if (width_ == Width::Number) {
            for (std::size_t at = 0; at + sizeof(double) <= count; at += sizeof(double)) {
                double number = 0;
                std::memcpy(&number, bytes + at, sizeof number);
                visit(std::isnan(number) ? Cell{} : Cell{number});
            }
            return;
        }
        for (std::size_t at = 0; at < count; ++at) {
            const bool none = width_ == Width::Bit && bytes[at] == kNoBit;
            visit(none ? Cell{} : Cell{static_cast<double>(bytes[at])});
        }
    }

    Width width_;
    std::FILE* file_ = nullptr;
    int error_ = 0;          // the first the file met
    bool readBack_ = false;  // since the last write
    std::vector<unsigned char> buffer_;
    std::size_t size_ = 0;
};

}  // namespace ecm::ecmlog
