// Text kept until it can be written where it belongs, the first 64 KiB in
// memory and the rest in an anonymous temporary file: a season's page must
// open with every drive's figures, which are known only once every log has
// been read, so each drive's data waits here; and a drive's columns, packed
// at once on several threads, wait here to be written in their order.
#pragma once

#include <cstdio>
#include <string>

#include "platform/failure.h"
#include "text/text_output.h"

namespace ecm::ecmlog {

class SpilledText final : public TextOutput {
  public:
    SpilledText() = default;
    ~SpilledText() override;
    SpilledText(const SpilledText&) = delete;
    SpilledText& operator=(const SpilledText&) = delete;

    void write(std::string_view text) override;
    // All of it, in order; a failure of the temporary file (made, written or read) ends it.
    Status copyTo(TextOutput& out);

  private:
    std::string held_;  // all of it while it is short
    std::FILE* file_ = nullptr;
    int error_ = 0;  // the first the file met
};

}  // namespace ecm::ecmlog
