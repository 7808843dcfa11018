/*
 * Holds text in a string until it would pass the limit, then moves it to a temporary file and
 * sends everything later there. write() returns nothing, so the first error is remembered, turns
 * further writes into no-ops and is returned by copyTo.
 */
#include "report/spilled_text.h"

#include <cerrno>
#include <cstring>
#include <vector>

namespace ecm::ecmlog {

namespace {

constexpr std::size_t kMostHeld = std::size_t{64} * 1024;

}  // namespace

SpilledText::~SpilledText() {
    if (file_ != nullptr) {
        const int closed = std::fclose(file_);  // a temporary file: nothing to lose
        static_cast<void>(closed);
    }
}

void SpilledText::write(std::string_view text) {
    if (error_ != 0 || text.empty()) return;
    // Asking for the file as well keeps the order: once there is one, even a short text must
    // follow the rest into it. With 60000 bytes held, 6000 more make 66000, over 65536, and both
    // go to the file.
    if (file_ == nullptr && held_.size() + text.size() <= kMostHeld) {
        held_ += text;
        return;
    }
    if (file_ == nullptr) {
        file_ = std::tmpfile();
        if (file_ != nullptr && std::fwrite(held_.data(), 1, held_.size(), file_) != held_.size())
            error_ = errno != 0 ? errno : EIO;
        held_ = std::string();
    }
    if (file_ == nullptr || std::fwrite(text.data(), 1, text.size(), file_) != text.size())
        error_ = errno != 0 ? errno : EIO;
}

Status SpilledText::copyTo(TextOutput& out) {
    // No file and no error means that all the text is still in memory.
    if (file_ == nullptr && error_ == 0) {
        if (!held_.empty()) out.write(held_);
        return {};
    }
    if (file_ != nullptr && error_ == 0 && std::fseek(file_, 0, SEEK_SET) != 0) error_ = errno;
    std::vector<char> piece(std::size_t{64} * 1024);
    while (file_ != nullptr && error_ == 0) {
        const std::size_t count = std::fread(piece.data(), 1, piece.size(), file_);
        out.write(std::string_view(piece.data(), count));
        if (count < piece.size()) {
            // Output copied before a read error stays in `out`; the caller learns of it from the
            // Status.
            if (std::ferror(file_)) error_ = errno != 0 ? errno : EIO;
            break;
        }
    }
    if (error_ != 0) {
        return Failure{
            std::string("a temporary file for the report failed: ") + std::strerror(error_),
            error_};
    }
    return {};
}

}  // namespace ecm::ecmlog
