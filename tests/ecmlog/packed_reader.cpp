/*
 * Turns the packed columns and time axis in a drive's JSON back into numbers, by text search
 * instead of a JSON parser. A column is addressed by the offset of its object in the text; field
 * cuts one member out of that object, unbase64 and inflated restore its bytes, and columnValues
 * picks the decoding by which members are present. Nothing is kept between calls, and damaged
 * base64 or a broken stream throws std::runtime_error.
 */
#include "packed_reader.h"

#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace ecm::ecmlog::testing {

namespace {

// The text of a field's JSON string or array in the column object at `from`.
std::string field(const std::string& data, std::size_t from, const std::string& name) {
    // The first closing brace ends the search, so objects must be flat; a name found beyond it
    // belongs to a later object and counts as absent, giving an empty string.
    const std::size_t end = data.find('}', from);
    const std::size_t at = data.find("\"" + name + "\":", from);
    if (at == std::string::npos || at > end) return {};
    // The 3 skips the two quotes and the colon. A bare number has no opening mark, so it runs to
    // the next comma or brace: "of":3, gives 3.
    std::size_t start = at + name.size() + 3;
    const char open = data[start];
    const char close = open == '"' ? '"' : open == '[' ? ']' : ',';
    if (open == '"' || open == '[') ++start;
    const std::size_t stop = data.find_first_of(std::string(1, close) + "}", start);
    return data.substr(start, stop - start);
}

std::vector<std::optional<double>> numbers(const std::string& list) {
    std::vector<std::optional<double>> out;
    std::size_t at = 0;
    while (at < list.size()) {
        // The last item has no comma after it, so its end is clamped to the list's size; "1,null"
        // gives 1 and an empty value.
        const std::size_t comma = std::min(list.find(',', at), list.size());
        const std::string item = list.substr(at, comma - at);
        out.push_back(item == "null" ? std::nullopt : std::optional<double>(std::stod(item)));
        at = comma + 1;
    }
    return out;
}

template <typename T>
std::vector<T> asArray(const std::string& bytes) {
    // Bytes short of a whole element are dropped. Copying, not casting the pointer, avoids
    // alignment trouble.
    std::vector<T> out(bytes.size() / sizeof(T));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
    return out;
}

// The column objects' starts, in order.
std::vector<std::size_t> columnStarts(const std::string& data) {
    std::vector<std::size_t> starts;
    for (std::size_t at = data.find("\"columns\":[");
         (at = data.find("{\"name\":", at)) != std::string::npos; ++at)
        starts.push_back(at);
    return starts;
}

}  // namespace

std::string unbase64(std::string_view text) {
    static const std::string digits =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned group = 0;
    int bits = 0;
    for (const char c : text) {
        if (c == '=') break;
        const std::size_t value = digits.find(c);
        if (value == std::string::npos) throw std::runtime_error("not base64");
        // Old bits shift out of the top harmlessly, since only the lowest pending bits are read.
        // For "TWE=", T and W (19, 22) make 1238, and dropping 4 bits gives 77, "M"; E then
        // completes 97, "a".
        group = (group << 6U) | static_cast<unsigned>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((group >> static_cast<unsigned>(bits)) & 0xFFU);
        }
    }
    return out;
}

std::string inflated(std::string_view deflated) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) throw std::runtime_error("inflateInit");
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated.data()));
    z.avail_in = static_cast<uInt>(deflated.size());
    std::string out;
    int result = Z_OK;
    // Input that ends early makes inflate return Z_BUF_ERROR, which leaves the loop and throws
    // below, after inflateEnd has freed the state.
    while (result == Z_OK) {
        char piece[65536];
        z.next_out = reinterpret_cast<Bytef*>(piece);
        z.avail_out = sizeof piece;
        result = inflate(&z, Z_NO_FLUSH);
        out.append(piece, sizeof piece - z.avail_out);
    }
    inflateEnd(&z);
    if (result != Z_STREAM_END) throw std::runtime_error("not a whole deflated stream");
    return out;
}

Values columnValues(const std::string& data, std::size_t column) {
    // "of" is the index of another column in the same data, whose byte values index this column's
    // map: byte 2 with map [0,null,5] gives 5. That column must have no gaps, as each value is
    // dereferenced.
    if (const std::string of = field(data, column, "of"); !of.empty()) {
        const Values raw = columnValues(data, columnStarts(data).at(std::stoul(of)));
        const Values map = numbers(field(data, column, "map"));
        Values out;
        for (const auto& byte : raw) out.push_back(map.at(static_cast<std::size_t>(*byte)));
        return out;
    }
    Values out;
    if (const std::string bytes = field(data, column, "bytes");
        !bytes.empty() || data.find("\"bytes\":", column) < data.find('}', column)) {
        for (const unsigned char b : inflated(unbase64(bytes))) out.emplace_back(b);
        return out;
    }
    if (const std::string scaled = field(data, column, "scaled"); !scaled.empty()) {
        const double scale = std::pow(10.0, std::stoi(scaled));
        // Steps are differences between scaled whole numbers. Summing before dividing keeps
        // rounding from building up: scaled 1 with steps 5, 3 gives 0.5, 0.8.
        double whole = 0;
        for (const std::int32_t step :
             asArray<std::int32_t>(inflated(unbase64(field(data, column, "steps"))))) {
            whole += step;
            out.emplace_back(whole / scale);
        }
        return out;
    }
    // NaN marks a gap here; it is the one value unequal to itself.
    if (const std::string f64 = field(data, column, "f64"); !f64.empty()) {
        for (const double v : asArray<double>(inflated(unbase64(f64))))
            out.push_back(v == v ? std::optional<double>(v) : std::nullopt);
        return out;
    }
    const Values dict = numbers(field(data, column, "dict"));
    const std::string codes = inflated(unbase64(field(data, column, "codes")));
    if (field(data, column, "w") == "2") {
        for (const std::uint16_t code : asArray<std::uint16_t>(codes)) out.push_back(dict.at(code));
    } else {
        // Unsigned, so codes from 128 up do not turn into negative indexes; at throws for a code
        // outside the table.
        for (const unsigned char code : codes) out.push_back(dict.at(code));
    }
    return out;
}

Values namedColumnValues(const std::string& data, const std::string& name) {
    // The closing quote keeps a name from matching a longer one that starts with it.
    std::string quoted = "{\"name\":\"" + name + "\"";
    const std::size_t at = data.find(quoted);
    if (at == std::string::npos) throw std::runtime_error("no column " + name);
    return columnValues(data, at);
}

std::vector<double> timeValues(const std::string& data) {
    const std::size_t x = data.find("\"x\":{");
    std::vector<double> out;
    if (const std::string steps = field(data, x, "hundredths"); !steps.empty()) {
        // Whole hundredths are summed and divided once per row, so steps 1000, 10 give exactly the
        // doubles nearest 10 and 10.1.
        std::int64_t at = 0;
        for (const std::int32_t step : asArray<std::int32_t>(inflated(unbase64(steps)))) {
            at += step;
            out.push_back(static_cast<double>(at) / 100);
        }
        return out;
    }
    return asArray<double>(inflated(unbase64(field(data, x, "f64"))));
}

}  // namespace ecm::ecmlog::testing
