// The ECM's 64 KiB address space as the memory read serves it. The built-in
// image is deterministic and easy to recognise: RAM at 0x0000 whose first 63
// bytes mirror the latest data-stream bytes, I/O registers at 0x1000, and a
// PROM at 0x8000-0xFFFF that opens with the same PROM ID as data bytes 1-2,
// a tag text, calibration-like tables and the interrupt vectors at the top.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "platform/failure.h"
#include "protocol.h"

namespace ecm::sim {

using MemoryImage = std::array<std::uint8_t, kImageSize>;

inline constexpr std::uint16_t kRamMirrorAt = 0x0000;
inline constexpr std::uint16_t kRamEnd = 0x01FF;
inline constexpr std::uint16_t kRegistersAt = 0x1000;
inline constexpr std::uint16_t kPromAt = 0x8000;
inline constexpr std::string_view kPromTag = "ECMSIM 165 BENCH PROM";

// The built-in image for a PROM ID, its RAM mirroring `data`.
MemoryImage builtInImage(std::uint8_t promIdHigh, std::uint8_t promIdLow, const DataBytes& data);

// Writes the latest data-stream bytes into the RAM mirror.
void mirrorDataBytes(MemoryImage& image, const DataBytes& data);

// Takes a file's bytes as an image; a failure with the reason unless there
// are exactly 65,536 of them.
Status imageFromBytes(const std::vector<std::uint8_t>& bytes, MemoryImage& image);

}  // namespace ecm::sim
