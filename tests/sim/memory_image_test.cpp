/*
 * Checks the 64 KiB memory that the simulated ECM serves for memory reads. One image is built in,
 * from two ID bytes and the data stream's bytes, which are mirrored from address 0 upwards and can
 * be refreshed in place; another is taken from raw bytes, whose count must match exactly.
 */
#include "memory_image.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ecm::sim {
namespace {

// Falls by one from 200 at index 0, so the bytes are distinct and nonzero. A shifted, swapped or
// unwritten byte therefore shows up.
DataBytes ramp() {
    DataBytes d{};
    for (std::size_t i = 0; i < d.size(); ++i) d[i] = static_cast<std::uint8_t>(200 - i);
    return d;
}

TEST(MemoryImage, BuiltInImageIsRecognisable) {
    const MemoryImage image = builtInImage(0x12, 0x34, ramp());
    // The PROM opens with the data stream's PROM ID and the tag.
    EXPECT_EQ(image[0x8000], 0x12);
    EXPECT_EQ(image[0x8001], 0x34);
    EXPECT_EQ(std::string(image.begin() + 0x8002, image.begin() + 0x8002 + kPromTag.size()),
              kPromTag);
    // RAM mirrors the data bytes.
    for (std::size_t i = 0; i < kDataBytes; ++i) EXPECT_EQ(image[i], ramp()[i]);
    // Reset vector points into the PROM.
    EXPECT_EQ(image[0xFFFE] * 256 + image[0xFFFF], 0x8100);
    // Unmapped space reads 0.
    EXPECT_EQ(image[0x4000], 0);
    EXPECT_EQ(image, builtInImage(0x12, 0x34, ramp()));  // deterministic
}

TEST(MemoryImage, RamFollowsTheDataBytesAndNothingElse) {
    // Starts from all-zero data, so the nonzero ramp can only come from the mirror call.
    MemoryImage image = builtInImage(0x12, 0x34, DataBytes{});
    const MemoryImage before = image;
    mirrorDataBytes(image, ramp());
    for (std::size_t a = 0; a < kImageSize; ++a) {
        if (a < kDataBytes) {
            EXPECT_EQ(image[a], ramp()[a]);
        } else {
            // Asserts instead of expecting, so a stray write stops the test at its first address
            // and does not flood the log with thousands of failures.
            ASSERT_EQ(image[a], before[a]) << a;
        }
    }
}

TEST(MemoryImage, FileMustHoldExactly64KiB) {
    struct Case {
        std::size_t size;
        bool ok;
    };
    const Case cases[] = {{65536, true}, {65535, false}, {65537, false}, {0, false}};
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes(c.size);
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 3);
        MemoryImage image{};
        const Status taken = imageFromBytes(bytes, image);
        EXPECT_EQ(taken.ok(), c.ok) << c.size;
        if (c.ok) {
            // The fill pattern keeps the low byte of three times the index: 0x1234 * 3 = 0x369C,
            // so 0x9C is expected.
            EXPECT_EQ(image[0x1234], static_cast<std::uint8_t>(0x1234 * 3));
        } else {
            // A refusal has to name the size it was given, such as 65535.
            EXPECT_NE(taken.problem().find(std::to_string(c.size)), std::string::npos)
                << taken.problem();
        }
    }
}

}  // namespace
}  // namespace ecm::sim
