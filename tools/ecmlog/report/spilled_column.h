// One column of a long drive kept on disk while the log is read: its values
// appended to an anonymous temporary file (a byte each for a raw byte or a
// flag bit, eight for any other number), read back in order once at the end.
// What it holds grows with the drive, the memory it takes does not.
#pragma once

#include <cstdint>
#include <cstdio>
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
    // Each value in order; a failure of the temporary file (made or written) ends it.
    Status forEach(const std::function<void(const Cell&)>& visit);

  private:
    void flush();

    Width width_;
    std::FILE* file_ = nullptr;
    int error_ = 0;  // the first the file met
    std::vector<unsigned char> buffer_;
    std::size_t size_ = 0;
};

}  // namespace ecm::ecmlog
