/*
 * Reads a text dump into bytes plus a flag for each address given, and works out from the two what
 * is missing or differs. Reading stops at the first bad line and names it, so a DumpImage that
 * comes back holds only checked lines. An address without its flag has a zero in the bytes that
 * means nothing, which is why the later steps look at the flags first. Gaps and differences are
 * both gathered in one ascending pass over the addresses, growing the last range while addresses
 * follow on.
 */
#include "image/dump_image.h"

#include <charconv>
#include <cstdio>

namespace ecm::ecmlog {

namespace {

constexpr std::size_t kBytesShown = 16;

// The whole field must be a number of at most maxDigits digits. from_chars stops quietly at the
// first character it can't use, so the end is checked too: "1G" in hex would otherwise pass as 1.
std::optional<int> numberIn(std::string_view field, int base, std::size_t maxDigits) {
    if (field.empty() || field.size() > maxDigits) return std::nullopt;
    int value = 0;
    const auto [end, error] =
        std::from_chars(field.data(), field.data() + field.size(), value, base);
    if (error != std::errc() || end != field.data() + field.size() || value < 0)
        return std::nullopt;
    return value;
}

// Strips spaces only; a tab or a stray CR stays and makes the number fail.
std::string_view trimmedBlanks(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

struct DumpLine {
    int address = 0;
    std::uint8_t byte = 0;
};

// "hex address,hex byte,decimal byte": the two bytes must agree, so a line
// with a flipped digit is caught rather than read as another byte.
std::optional<DumpLine> parseLine(std::string_view line) {
    // Exactly two commas are required. For example "1F40,0A, 10" gives address 1F40 and byte 10,
    // as hex 0A and decimal 10 agree; "1F40,0A,11" is refused.
    const std::size_t comma1 = line.find(',');
    if (comma1 == std::string_view::npos) return std::nullopt;
    const std::size_t comma2 = line.find(',', comma1 + 1);
    if (comma2 == std::string_view::npos || line.find(',', comma2 + 1) != std::string_view::npos)
        return std::nullopt;
    // Four hex digits at most keep the address within 0 to FFFF, so it can index the image.
    const auto address = numberIn(line.substr(0, comma1), 16, 4);
    const auto hex = numberIn(line.substr(comma1 + 1, comma2 - comma1 - 1), 16, 2);
    const auto decimal = numberIn(trimmedBlanks(line.substr(comma2 + 1)), 10, 3);
    if (!address || !hex || !decimal || *hex != *decimal) return std::nullopt;
    return DumpLine{*address, static_cast<std::uint8_t>(*hex)};
}

std::string hex4(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(value));
    return text;
}

std::string rangeText(const AddressRange& range) {
    return range.first == range.last ? hex4(range.first)
                                     : hex4(range.first) + "-" + hex4(range.last);
}

std::string bytesText(const std::vector<std::optional<std::uint8_t>>& bytes) {
    std::string text;
    for (std::size_t i = 0; i < bytes.size() && i < kBytesShown; ++i) {
        // Three characters and the closing zero fit; the dashes stay when the address had no byte.
        char item[4] = "--";
        if (bytes[i]) std::snprintf(item, sizeof item, "%02X", static_cast<unsigned>(*bytes[i]));
        text += (i > 0 ? " " : "") + std::string(item);
    }
    if (bytes.size() > kBytesShown) text += " ...";
    return text;
}

// Keeps a missing address apart from one whose byte is zero.
std::optional<std::uint8_t> byteAt(const DumpImage& dump, int address) {
    if (!dump.present[address]) return std::nullopt;
    return dump.bytes[address];
}

// The text left holds no line feed: either the dump stops inside its last
// line, or its line ends were changed to a CR alone (what a classic Mac text
// file has), which would otherwise read as one line cut off.
std::string lastLineProblem(std::string_view rest, int lineNumber) {
    // A CR with text after it means CR line ends. A CR as the very last character is a CR LF cut
    // in half, so it counts as cut off.
    const std::size_t cr = rest.find('\r');
    if (cr != std::string_view::npos && cr + 1 < rest.size())
        return "line " + std::to_string(lineNumber) +
               " ends in a CR alone, not CR LF: the dump's line ends were changed; make them "
               "line feeds again (tr '\\r' '\\n' <FILE >NEW) and name the new file";
    return "line " + std::to_string(lineNumber) +
           " is cut off (no line end): the dump was not written to its end";
}

}  // namespace

Result<DumpImage> readDump(std::string_view text) {
    DumpImage dump;
    int lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos) return Failure{lastLineProblem(text, lineNumber)};
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        // Takes CR LF and plain LF line ends alike.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const auto parsed = parseLine(line);
        if (!parsed)
            return Failure{"line " + std::to_string(lineNumber) +
                           " is not an address and its byte (\"hex,HH,ddd\")"};
        if (parsed->address >= kImageBytes)
            return Failure{"line " + std::to_string(lineNumber) + ": address " +
                           hex4(parsed->address) + " is beyond FFFF"};
        // Refused even when both bytes agree, as two dumps joined in one file would also repeat
        // addresses.
        if (dump.present[parsed->address])
            return Failure{"line " + std::to_string(lineNumber) + ": address " +
                           hex4(parsed->address) +
                           " is given a second time: this is no single dump"};
        dump.present[parsed->address] = true;
        dump.bytes[parsed->address] = parsed->byte;
    }
    return dump;
}

std::vector<AddressRange> missingAddresses(const DumpImage& dump) {
    std::vector<AddressRange> ranges;
    for (int address = 0; address < kImageBytes; ++address) {
        if (dump.present[address]) continue;
        // Extends the last range when this address follows it directly: with 10, 11 and 15
        // missing, the ranges are 10-11 and 15-15.
        if (!ranges.empty() && ranges.back().last == address - 1) {
            ranges.back().last = address;
        } else {
            ranges.push_back({address, address});
        }
    }
    return ranges;
}

Result<std::vector<std::uint8_t>> wholeImage(const DumpImage& dump,
                                             std::optional<std::uint8_t> fill) {
    const std::vector<AddressRange> missing = missingAddresses(dump);
    if (missing.empty()) return dump.bytes;
    if (!fill) {
        long count = 0;
        // Both ends are inclusive, hence the 1: range 10-11 counts as 2.
        for (const AddressRange& range : missing) count += range.last - range.first + 1;
        std::string where = rangeText(missing[0]);
        // The message names three ranges at most, so a dump with many holes still gives a short
        // one.
        for (std::size_t i = 1; i < missing.size() && i < 3; ++i)
            where += ", " + rangeText(missing[i]);
        if (missing.size() > 3) where += ", ...";
        return Failure{std::to_string(count) + " of 65536 addresses are missing (" + where +
                       "): dump again, or give --fill BYTE to set them"};
    }
    std::vector<std::uint8_t> bytes = dump.bytes;
    // Goes by the flags and not by zero bytes, so a zero the dump really gave is kept.
    for (int address = 0; address < kImageBytes; ++address)
        if (!dump.present[address]) bytes[address] = *fill;
    return bytes;
}

std::vector<Difference> differences(const DumpImage& a, const DumpImage& b) {
    std::vector<Difference> found;
    for (int address = 0; address < kImageBytes; ++address) {
        const auto inA = byteAt(a, address);
        const auto inB = byteAt(b, address);
        // Two absent bytes are equal and make no difference, while an absent one differs from any
        // byte, zero included.
        if (inA == inB) continue;
        // Starts a new run unless this address directly follows the last one. The a and b lists of
        // a run thus hold one entry for each address in its range.
        if (found.empty() || found.back().range.last != address - 1)
            found.push_back(Difference{{address, address}, {}, {}});
        Difference& run = found.back();
        run.range.last = address;
        run.a.push_back(inA);
        run.b.push_back(inB);
    }
    return found;
}

std::string differencesText(const std::vector<Difference>& found) {
    std::string text;
    for (const Difference& d : found)
        text += rangeText(d.range) + "  A: " + bytesText(d.a) + "  B: " + bytesText(d.b) + "\n";
    return text;
}

}  // namespace ecm::ecmlog
