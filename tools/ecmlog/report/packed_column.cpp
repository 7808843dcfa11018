#include "report/packed_column.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>
#include <unordered_map>

#include "report/packed_bytes.h"

namespace ecm::ecmlog {

namespace {

using Cell = SpilledColumn::Cell;

constexpr std::size_t kMostCodes = 65536;  // a code of two bytes
constexpr unsigned char kNoBitCode = 2;

// Values into the stream a few thousand at a time.
template <typename Value>
class PackedValues {
  public:
    explicit PackedValues(PackedBytes& packed) : packed_(packed) {}
    void add(Value value) {
        values_.push_back(value);
        if (values_.size() == kPiece) flush();
    }
    void flush() {
        // Little-endian, as every browser's typed arrays read them.
        packed_.add(values_.data(), values_.size() * sizeof(Value));
        values_.clear();
    }

  private:
    static constexpr std::size_t kPiece = 4096;
    PackedBytes& packed_;
    std::vector<Value> values_;
};

template <typename Value, typename Code>
Status writePacked(TextOutput& out, SpilledColumn& column, const char* field, Code code) {
    out.write(std::string("\"") + field + "\":\"");
    PackedBytes packed(out);
    PackedValues<Value> values(packed);
    const Status read = column.forEach([&](const Cell& cell) { values.add(code(cell)); });
    values.flush();
    const Status finished = packed.finish();
    out.write("\"");
    return !read ? read : finished;
}

}  // namespace

void appendExactNumber(std::string& out, double value) {
    if (value == 0) value = 0;  // no "-0"
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, value);
    out.append(text, written.ptr);
}

Status writeByteColumn(TextOutput& out, SpilledColumn& column) {
    return writePacked<std::uint8_t>(out, column, "bytes", [](const Cell& cell) {
        return static_cast<std::uint8_t>(cell ? *cell : 0);
    });
}

Status writeBitColumn(TextOutput& out, SpilledColumn& column) {
    out.write("\"dict\":[0,1,null],\"w\":1,");
    return writePacked<std::uint8_t>(out, column, "codes", [](const Cell& cell) {
        return cell ? static_cast<std::uint8_t>(*cell) : kNoBitCode;
    });
}

namespace {

// The column's values, least first, none last; empty when there are too many.
std::vector<Cell> dictionaryOf(SpilledColumn& column, Status& read) {
    std::unordered_map<double, bool> seen;
    bool none = false, tooMany = false;
    read = column.forEach([&](const Cell& cell) {
        if (tooMany) return;
        if (!cell)
            none = true;
        else if (seen.emplace(*cell, true).second && seen.size() + 1 > kMostCodes)
            tooMany = true;
    });
    if (tooMany) return {};
    std::vector<Cell> values;
    values.reserve(seen.size() + 1);
    for (const auto& [value, unused] : seen) values.emplace_back(value);
    std::sort(values.begin(), values.end());
    if (none) values.emplace_back();
    return values;
}

template <typename Code>
Status writeCoded(TextOutput& out, SpilledColumn& column, const std::vector<Cell>& dictionary) {
    std::string text = "\"dict\":[";
    std::unordered_map<double, Code> codeOf;
    Code noneCode = 0;
    for (std::size_t k = 0; k < dictionary.size(); ++k) {
        if (k > 0) text += ',';
        if (dictionary[k]) {
            appendExactNumber(text, *dictionary[k]);
            codeOf.emplace(*dictionary[k], static_cast<Code>(k));
        } else {
            text += "null";
            noneCode = static_cast<Code>(k);
        }
    }
    text += "],\"w\":" + std::to_string(sizeof(Code)) + ",";
    out.write(text);
    return writePacked<Code>(out, column, "codes",
                             [&](const Cell& cell) { return cell ? codeOf.at(*cell) : noneCode; });
}

}  // namespace

namespace {

// The digits after the point of the shortest text that reads back as
// `value`, or -1 where that text has an exponent.
int decimalsOf(double value) {
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, value);
    const std::string_view digits(text, static_cast<std::size_t>(written.ptr - text));
    if (digits.find_first_of("eE") != std::string_view::npos) return -1;
    const std::size_t point = digits.find('.');
    return point == std::string_view::npos ? 0 : static_cast<int>(digits.size() - point - 1);
}

constexpr int kMostDecimals = 6;
constexpr double kLargestScaled = 9.0e15;  // integers a double holds exactly

// The decimals that make every value of the column a whole number (each
// then reads back exactly as that number over the power of ten), with steps
// from one to the next of at most int32: -1 where there are none.
int scaleOf(SpilledColumn& column, Status& read) {
    int decimals = 0;
    bool fits = true;
    read = column.forEach([&](const Cell& cell) {
        if (!fits) return;
        if (!cell) {
            fits = false;  // no value has no number
            return;
        }
        const int d = decimalsOf(*cell);
        fits = d >= 0 && d <= kMostDecimals;
        decimals = std::max(decimals, d);
    });
    if (!read || !fits) return -1;
    const double scale = std::pow(10.0, decimals);
    double last = 0;
    read = column.forEach([&](const Cell& cell) {
        const double whole = std::round(*cell * scale);
        fits = fits && std::fabs(whole) < kLargestScaled && whole / scale == *cell &&
               std::fabs(whole - last) <= std::numeric_limits<std::int32_t>::max();
        last = whole;
    });
    return read && fits ? decimals : -1;
}

}  // namespace

Status writeNumberColumn(TextOutput& out, SpilledColumn& column) {
    Status read;
    const std::vector<Cell> dictionary = dictionaryOf(column, read);
    if (!read) return read;
    if (dictionary.size() > 256) return writeCoded<std::uint16_t>(out, column, dictionary);
    if (!dictionary.empty() || column.size() == 0)
        return writeCoded<std::uint8_t>(out, column, dictionary);
    // Too many values for a code: a counter, most often, that steps a little each row.
    if (const int decimals = scaleOf(column, read); decimals >= 0) {
        out.write("\"scaled\":" + std::to_string(decimals) + ",");
        const double scale = std::pow(10.0, decimals);
        double last = 0;
        return writePacked<std::int32_t>(out, column, "steps", [&](const Cell& cell) {
            const double whole = std::round(*cell * scale);
            const auto step = static_cast<std::int32_t>(whole - last);
            last = whole;
            return step;
        });
    }
    if (!read) return read;
    return writePacked<double>(out, column, "f64",
                               [](const Cell& cell) { return cell ? *cell : std::nan(""); });
}

Status writeTimeColumn(TextOutput& out, SpilledColumn& column, bool inHundredths) {
    if (!inHundredths) {
        return writePacked<double>(out, column, "f64",
                                   [](const Cell& cell) { return cell.value_or(0); });
    }
    std::int64_t last = 0;
    return writePacked<std::int32_t>(out, column, "hundredths", [&last](const Cell& cell) {
        const auto now = static_cast<std::int64_t>(std::llround(cell.value_or(0) * 100));
        const auto step = static_cast<std::int32_t>(now - last);
        last = now;
        return step;
    });
}

void ByteFunctionFinder::add(const std::uint8_t* raw, std::size_t rawCount, const double* values,
                             std::size_t valueCount) {
    if (!started_) {
        started_ = true;
        candidates_.resize(valueCount);
        for (std::size_t v = 0; v < valueCount; ++v) {
            if (!toTry_) {
                for (std::size_t b = 0; b < rawCount; ++b) candidates_[v].push_back({b, {}});
            } else if (v < toTry_->size()) {
                for (const std::size_t b : (*toTry_)[v]) candidates_[v].push_back({b, {}});
            }
        }
        toTry_.reset();
    }
    for (std::size_t v = 0; v < candidates_.size() && v < valueCount; ++v) {
        const double value = values[v];
        std::erase_if(candidates_[v], [&](Function& f) {
            std::optional<double>& known = f.valueOf[raw[f.rawByte]];
            if (!known) known = value;
            return !(*known == value);  // a value that cannot equal itself rules it out too
        });
    }
}

namespace {

// Rows given at once, row r's bytes from raw[r * rawCount], its values from values[r * valueCount].
struct GivenRows {
    const std::uint8_t* raw;
    std::size_t rawCount;
    const double* values;
    std::size_t valueCount, rows;
};

// Whether value `v` of each of the rows follows byte `f.rawByte` by f's table, the table filled in
// as add() fills it.
bool follows(ByteFunctionFinder::Function& f, const GivenRows& given, std::size_t v) {
    for (std::size_t r = 0; r < given.rows; ++r) {
        const double value = given.values[r * given.valueCount + v];
        std::optional<double>& known = f.valueOf[given.raw[r * given.rawCount + f.rawByte]];
        if (!known) known = value;
        if (!(*known == value)) return false;
    }
    return true;
}

}  // namespace

void ByteFunctionFinder::addRows(const std::uint8_t* raw, std::size_t rawCount,
                                 const double* values, std::size_t valueCount, std::size_t rows) {
    if (rows == 0) return;
    const GivenRows given{raw, rawCount, values, valueCount, rows};
    if (started_) {
        for (std::size_t v = 0; v < candidates_.size() && v < valueCount; ++v)
            std::erase_if(candidates_[v], [&](Function& f) { return !follows(f, given, v); });
        return;
    }
    // Every byte for every value (or the ones left to try), in a table used again.
    started_ = true;
    candidates_.resize(valueCount);
    Function tried;
    const auto tryByte = [&](std::size_t v, std::size_t b) {
        tried.rawByte = b;
        if (follows(tried, given, v)) candidates_[v].push_back(tried);
        tried.valueOf.fill(std::nullopt);
    };
    for (std::size_t v = 0; v < valueCount; ++v) {
        if (!toTry_) {
            for (std::size_t b = 0; b < rawCount; ++b) tryByte(v, b);
        } else if (v < toTry_->size()) {
            for (const std::size_t b : (*toTry_)[v]) tryByte(v, b);
        }
    }
    toTry_.reset();
}

ByteFunctionFinder ByteFunctionFinder::forLaterRows() const {
    ByteFunctionFinder later;
    if (!started_) return later;
    later.toTry_.emplace(candidates_.size());
    for (std::size_t v = 0; v < candidates_.size(); ++v) {
        for (const Function& f : candidates_[v]) (*later.toTry_)[v].push_back(f.rawByte);
    }
    return later;
}

namespace {

// Whether `f`, as the rows before had it, follows in the later rows (`theirs`, the bytes that do
// there): the byte is among them, and every byte value both have seen has the same value.
bool followsOn(const ByteFunctionFinder::Function& f,
               const std::vector<ByteFunctionFinder::Function>& theirs) {
    const auto same = std::find_if(theirs.begin(), theirs.end(),
                                   [&f](const auto& g) { return g.rawByte == f.rawByte; });
    if (same == theirs.end()) return false;
    for (std::size_t x = 0; x < f.valueOf.size(); ++x) {
        if (f.valueOf[x] && same->valueOf[x] && !(*f.valueOf[x] == *same->valueOf[x])) return false;
    }
    return true;
}

}  // namespace

void ByteFunctionFinder::merge(const ByteFunctionFinder& later, std::vector<Lost>* lost) {
    if (!later.started_) return;
    if (!started_) {
        *this = later;
        return;
    }
    for (std::size_t v = 0; v < candidates_.size() && v < later.candidates_.size(); ++v) {
        const std::vector<Function>& theirs = later.candidates_[v];
        std::vector<Function>& ours = candidates_[v];
        const auto out =
            std::stable_partition(ours.begin(), ours.end(),
                                  [&theirs](const Function& f) { return followsOn(f, theirs); });
        if (out == ours.begin() && out != ours.end() && lost != nullptr) lost->push_back({v, *out});
        ours.erase(out, ours.end());
        // A byte value the later rows had, with the value it had before, or the first it has.
        for (Function& f : ours) {
            const Function& same =
                *std::find_if(theirs.begin(), theirs.end(),
                              [&f](const Function& g) { return g.rawByte == f.rawByte; });
            for (std::size_t x = 0; x < f.valueOf.size(); ++x)
                if (!f.valueOf[x]) f.valueOf[x] = same.valueOf[x];
        }
    }
}

std::optional<ByteFunctionFinder::Function> ByteFunctionFinder::functionOf(
    std::size_t value) const {
    if (value >= candidates_.size() || candidates_[value].empty()) return std::nullopt;
    return candidates_[value].front();
}

std::string byteFunctionFields(const ByteFunctionFinder::Function& function, long rawColumn) {
    std::string text = "\"of\":" + std::to_string(rawColumn) + ",\"map\":[";
    for (std::size_t b = 0; b < function.valueOf.size(); ++b) {
        if (b > 0) text += ',';
        if (function.valueOf[b])
            appendExactNumber(text, *function.valueOf[b]);
        else
            text += "null";
    }
    return text + "]";
}

}  // namespace ecm::ecmlog
