// What a fuzz target does when a promise of the reader under test is broken:
// it says which one and aborts, so libFuzzer keeps the input as a crash.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace ecm::fuzz {

inline void require(bool promiseKept, const char* promise) {
    if (promiseKept) return;
    std::fprintf(stderr, "broken promise: %s\n", promise);
    std::abort();
}

}  // namespace ecm::fuzz
