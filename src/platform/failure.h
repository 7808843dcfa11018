// The program's two ways to fail, seen by every folder as the seams are.
// - A step the caller can go on from (an operating-system call, a parser)
//   gives back a Status or a Result<T>: all went well, or a Failure that
//   names the file or device and the reason. Both are [[nodiscard]], so a
//   dropped failure does not compile under -Werror.
// - What leaves no way on throws FatalError, and the program ends
//   (app/program_end.h adds ProgramEnd for the quit key and signals).
#pragma once

#include <exception>
#include <string>
#include <utility>
#include <variant>

namespace ecm {

// Why a step failed: one line for the user, naming what failed and why.
// `code` is the system's error number where a caller decides by it (errno on
// Linux, GetLastError on Windows), a negative code a seam names where the
// caller decides by what no system number tells (seams.h: kNameInUse), 0
// where there is none.
struct Failure {
    std::string problem;
    int code = 0;
};

// The outcome of a step that gives nothing back but may fail.
class [[nodiscard]] Status {
  public:
    Status() = default;  // all went well
    Status(Failure failure) : failure_(std::move(failure)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    // Empty when all went well.
    const std::string& problem() const { return failure_.problem; }
    int code() const { return failure_.code; }
    const Failure& failure() const { return failure_; }

  private:
    Failure failure_;
    bool failed_ = false;
};

// A value, or the Failure that stood in its way.
template <typename T>
class [[nodiscard]] Result {
  public:
    Result(T value) : content_(std::in_place_index<0>, std::move(value)) {}
    Result(Failure failure) : content_(std::in_place_index<1>, std::move(failure)) {}

    bool ok() const { return content_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<0>(content_); }
    const T& value() const { return std::get<0>(content_); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    // Empty when all went well.
    const std::string& problem() const { return ok() ? noProblem() : failure().problem; }
    int code() const { return ok() ? 0 : failure().code; }
    const Failure& failure() const { return std::get<1>(content_); }
    // The outcome without the value, to hand a failure on.
    Status status() const { return ok() ? Status{} : Status{failure()}; }

  private:
    static const std::string& noProblem() {
        static const std::string none;
        return none;
    }
    std::variant<T, Failure> content_;
};

// A failure that leaves no way on (the screen or a file the run needs). It
// unwinds to the entry point, which closes what is open and reports it.
class FatalError : public std::exception {
  public:
    explicit FatalError(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

  private:
    std::string message_;
};

}  // namespace ecm
