// A Status or Result as a test assertion that says what failed:
//   ASSERT_TRUE(succeeded(file->append(row)));
// prints the failure's problem when there is one; createdFile() gives the
// file create() made, or null after a failed expectation that says why.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/failure.h"
#include "platform/seams.h"

namespace ecm::fake {

template <typename Outcome>
::testing::AssertionResult succeeded(const Outcome& outcome) {
    if (outcome.ok()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << outcome.problem();
}

inline std::unique_ptr<OutputFile> createdFile(FileSystem& files, const std::string& name) {
    Result<std::unique_ptr<OutputFile>> file = files.create(name);
    EXPECT_TRUE(succeeded(file)) << name;
    return file ? std::move(*file) : nullptr;
}

}  // namespace ecm::fake
