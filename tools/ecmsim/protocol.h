// The two exchanges of the '165 ECM as the simulator sees them. Requests are
// recognised by a state machine fed one received byte at a time, so split reads
// and garbage are handled alike; replies are built as the exact bytes to send.
// Every request and reply checksum makes its bytes sum to 0 mod 256.
//
// This code shares nothing with ecmlink's link code on purpose: the simulator
// is the oracle the program is tested against, so it reads the wire from the
// ECM's side in its own words, and a mistake in one cannot hide the same
// mistake in the other. Do not replace it with includes from src/link.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace ecm::sim {

inline constexpr std::size_t kDataBytes = 63;     // data-stream payload
inline constexpr std::size_t kMemoryBlock = 64;   // bytes per memory read
inline constexpr std::size_t kImageSize = 65536;  // the ECM's address space

using DataBytes = std::array<std::uint8_t, kDataBytes>;

inline constexpr std::uint8_t kRequestStart = 0x80;
inline constexpr std::uint8_t kDataStreamCode = 0x56;
inline constexpr std::uint8_t kMemoryReadCode = 0x58;
inline constexpr std::uint8_t kDataStreamMode = 0x01;
inline constexpr std::uint8_t kMemoryReadMode = 0x02;
inline constexpr std::uint8_t kReplyCode = 0x95;

// The byte that makes `bytes` plus itself sum to 0 mod 256.
std::uint8_t zeroSumChecksum(std::span<const std::uint8_t> bytes);

enum class RequestKind { None, DataStream, MemoryRead };

// Where the parser stands between bytes.
enum class ParseState {
    Idle,
    GotStart,
    DataMode,
    DataCheck,
    MemoryMode,
    MemoryHigh,
    MemoryLow,
    MemoryCheck
};

struct RequestParser {
    ParseState state = ParseState::Idle;
    std::uint8_t high = 0;  // address bytes of a memory read in progress
    std::uint8_t low = 0;
    int heldBytes = 0;  // bytes of the request in progress so far
};

// What one received byte did to the parser.
struct ParseStep {
    bool partOfRequest = false;   // taken into a (possible) request, this byte included
    bool startedRequest = false;  // this byte is the 0x80 that opens a request
    RequestKind completed = RequestKind::None;  // a whole request with a good checksum ended here
    bool badChecksum = false;   // a whole request ended here, but its checksum is wrong
    std::uint16_t address = 0;  // start address of a completed memory read
    int droppedBytes = 0;       // bytes given up as not belonging to any request
};

// Feeds one byte. A byte that cannot continue the request in progress drops
// it; a 0x80 then opens a new one (resynchronisation). The checksum position
// always takes its byte, right or wrong.
ParseStep feedByte(RequestParser& parser, std::uint8_t byte);

// 0x80 0x95 0x01, the 63 data bytes, the checksum: 67 bytes.
std::vector<std::uint8_t> dataStreamReply(const DataBytes& data);

// 0x80 0x95 0x02 and the 64 bytes from `address` on, wrapping after 0xFFFF;
// with `trailingChecksum` one more byte makes the whole reply sum to 0 mod 256.
std::vector<std::uint8_t> memoryReadReply(std::span<const std::uint8_t, kImageSize> image,
                                          std::uint16_t address, bool trailingChecksum);

// A reply of another ECM's habit: its first three bytes replaced by `header`,
// and, when the reply ends in a checksum, that byte changed so the reply still
// sums to 0 mod 256.
void replaceReplyHeader(std::vector<std::uint8_t>& reply, const std::array<std::uint8_t, 3>& header,
                        bool hasChecksum);

// The six request bytes of a memory read at `address` (for tests and tools).
std::array<std::uint8_t, 6> memoryReadRequest(std::uint16_t address);

}  // namespace ecm::sim
