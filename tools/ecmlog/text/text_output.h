// Where a long output goes as it is made: a string for the pure functions and
// the tests, a file for the program, so that no output need be held whole.
#pragma once

#include <string>
#include <string_view>

namespace ecm::ecmlog {

class TextOutput {
  public:
    virtual ~TextOutput() = default;
    virtual void write(std::string_view text) = 0;
};

class StringOutput final : public TextOutput {
  public:
    void write(std::string_view piece) override { text += piece; }
    std::string text;
};

}  // namespace ecm::ecmlog
