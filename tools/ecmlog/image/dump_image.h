// The ECM's memory as the 65,536-byte image a calibration editor opens, made
// from the text dump ecmlink writes (one line an address: "hex,HH,ddd"), and
// the differences between two dumps as address ranges. Pure: text in, an
// image or a Failure naming the line out.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/failure.h"

namespace ecm::ecmlog {

inline constexpr int kImageBytes = 65536;

// The bytes a dump gives, and which addresses it gave.
struct DumpImage {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(kImageBytes, 0);
    std::vector<bool> present = std::vector<bool>(kImageBytes, false);
};

struct AddressRange {
    int first = 0;
    int last = 0;  // inclusive
};

// Every line read; a line that is not an address and its byte (in hex and,
// agreeing with it, in decimal), or an address given twice, is the Failure.
Result<DumpImage> readDump(std::string_view text);
// The addresses the dump did not give, as ranges, lowest first.
std::vector<AddressRange> missingAddresses(const DumpImage& dump);
// The whole image: a dump that gave every address, or, with `fill`, the
// missing ones set to it. Otherwise the Failure says how many are missing
// and where the first ones are.
Result<std::vector<std::uint8_t>> wholeImage(const DumpImage& dump,
                                             std::optional<std::uint8_t> fill);

// A run of addresses at which two dumps differ (one may lack the address).
struct Difference {
    AddressRange range;
    std::vector<std::optional<std::uint8_t>> a, b;
};
std::vector<Difference> differences(const DumpImage& a, const DumpImage& b);
// One line a range: "1F40-1F43  A: 01 02 03 04  B: 01 FF 03 --" ("--" where a
// dump lacks the address); a long range shows its first 16 bytes and "...".
std::string differencesText(const std::vector<Difference>& found);

}  // namespace ecm::ecmlog
