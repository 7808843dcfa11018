#include "memory_image.h"

namespace ecm::sim {

namespace {

constexpr std::uint16_t kVectorsAt = 0xFFD6;  // 21 two-byte vectors up to 0xFFFF
constexpr std::uint16_t kResetEntry = 0x8100;
constexpr std::size_t kRegisterCount = 0x40;

// Scratch RAM above the mirror: a slow ramp, so it reads as "used" but is
// plainly not code.
void fillRam(MemoryImage& image) {
    for (std::size_t a = kDataBytes; a <= kRamEnd; ++a) {
        image[a] = static_cast<std::uint8_t>(a * 7);
    }
}

void fillRegisters(MemoryImage& image) {
    for (std::size_t i = 0; i < kRegisterCount; ++i) {
        image[kRegistersAt + i] = static_cast<std::uint8_t>(i ^ 0x5A);
    }
}

// The PROM: ID, tag, then tables whose value depends on the row (high byte)
// and column (low byte) of the address, so neighbouring blocks differ.
void fillProm(MemoryImage& image, std::uint8_t idHigh, std::uint8_t idLow) {
    for (std::size_t a = kPromAt; a < kImageSize; ++a) {
        const std::size_t row = (a >> 8) & 0x7F;
        const std::size_t column = a & 0xFF;
        image[a] = static_cast<std::uint8_t>(row * 13 + column * 3 + (row ^ column));
    }
    image[kPromAt] = idHigh;
    image[kPromAt + 1] = idLow;
    for (std::size_t i = 0; i < kPromTag.size(); ++i) {
        image[kPromAt + 2 + i] = static_cast<std::uint8_t>(kPromTag[i]);
    }
    image[kPromAt + 2 + kPromTag.size()] = 0;
    for (std::size_t a = kVectorsAt; a < kImageSize; a += 2) {
        image[a] = static_cast<std::uint8_t>(kResetEntry >> 8);
        image[a + 1] = static_cast<std::uint8_t>(kResetEntry & 0xFF);
    }
}

}  // namespace

MemoryImage builtInImage(std::uint8_t promIdHigh, std::uint8_t promIdLow, const DataBytes& data) {
    MemoryImage image{};  // unmapped space reads 0
    fillRam(image);
    fillRegisters(image);
    fillProm(image, promIdHigh, promIdLow);
    mirrorDataBytes(image, data);
    return image;
}

void mirrorDataBytes(MemoryImage& image, const DataBytes& data) {
    for (std::size_t i = 0; i < kDataBytes; ++i) image[kRamMirrorAt + i] = data[i];
}

Status imageFromBytes(const std::vector<std::uint8_t>& bytes, MemoryImage& image) {
    if (bytes.size() != kImageSize) {
        return Failure{"a memory image must be exactly 65536 bytes, this one has " +
                       std::to_string(bytes.size())};
    }
    for (std::size_t i = 0; i < kImageSize; ++i) image[i] = bytes[i];
    return {};
}

}  // namespace ecm::sim
