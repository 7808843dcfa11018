#include "channels/definition_file.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string>

namespace ecm {

namespace {

constexpr int kFieldCount = 333;
constexpr int kRecordFields = 3 * kRawChannels;  // fields 1-189; flag groups follow
constexpr std::size_t kMaxTextLength = 255;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// ---- Field reader -------------------------------------------------------
// Fields end at a comma, a line end (CR LF, LF or CR) or the end of the
// content. Lines that are empty or hold only blanks give no field. A field's
// surrounding blanks are dropped; a field that starts with a double quote runs
// to the closing quote on the same line and may hold commas ("" is one quote).

struct FieldRead {
    enum Kind { Text, End } kind = Text;
    std::string text;  // the field (Text)
    int line = 0;
};

struct FieldReader {
    std::string_view content;
    std::size_t pos = 0;
    int line = 1;
    std::size_t lineStart = 0;
    bool atLineStart = true;
};

bool isLineEnd(char c) {
    return c == '\r' || c == '\n';
}
bool endsField(char c) {
    return c == ',' || isLineEnd(c);
}

int column(const FieldReader& r) {
    return static_cast<int>(r.pos - r.lineStart) + 1;
}

void skipSpaces(FieldReader& r) {
    while (r.pos < r.content.size() && r.content[r.pos] == ' ') ++r.pos;
}

void consumeLineEnd(FieldReader& r) {
    if (r.content[r.pos] == '\r' && r.pos + 1 < r.content.size() && r.content[r.pos + 1] == '\n') {
        ++r.pos;
    }
    ++r.pos;
    ++r.line;
    r.lineStart = r.pos;
}

// Passes over empty and blank-only lines; stops at the start of a field or at
// the end of the content.
void skipBlankLines(FieldReader& r) {
    for (;;) {
        std::size_t p = r.pos;
        while (p < r.content.size() && r.content[p] == ' ') ++p;
        if (p == r.content.size()) {
            r.pos = p;
            return;
        }
        if (!isLineEnd(r.content[p])) return;
        r.pos = p;
        consumeLineEnd(r);
    }
}

std::string hexByte(unsigned char b) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    return std::string("0x") + kDigits[b >> 4] + kDigits[b & 0xF];
}

// Whether a byte inside a field may be there, or what is wrong with it.
// Texts are stored as read: any byte but NUL (a degree sign in Latin-1 or
// UTF-8, a tab) is kept; the screen shows what it cannot show as '?' and the
// log carries the bytes.
Status byteAllowed(const FieldReader& r) {
    const auto b = static_cast<unsigned char>(r.content[r.pos]);
    if (b == 0) {
        return Failure{"a NUL byte (" + hexByte(b) + ") at column " + std::to_string(column(r)) +
                       "; is this a text file?"};
    }
    return {};
}

// An unquoted field up to its separator, trailing blanks dropped.
Status readPlain(FieldReader& r, std::string& text) {
    while (r.pos < r.content.size() && !endsField(r.content[r.pos])) {
        if (Status allowed = byteAllowed(r); !allowed) return allowed;
        text += r.content[r.pos++];
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return {};
}

// A quoted field from its opening quote to its closing one.
Status readQuoted(FieldReader& r, std::string& text) {
    const int openColumn = column(r);
    ++r.pos;
    for (;;) {
        if (r.pos == r.content.size() || isLineEnd(r.content[r.pos])) {
            return Failure{"the quote at column " + std::to_string(openColumn) +
                           " is not closed before the line ends"};
        }
        const char c = r.content[r.pos];
        if (c == '"') {
            if (r.pos + 1 < r.content.size() && r.content[r.pos + 1] == '"') {
                text += '"';
                r.pos += 2;
                continue;
            }
            ++r.pos;
            break;
        }
        if (Status allowed = byteAllowed(r); !allowed) return allowed;
        text += c;
        ++r.pos;
    }
    skipSpaces(r);
    if (r.pos < r.content.size() && !endsField(r.content[r.pos])) {
        return Failure{"text at column " + std::to_string(column(r)) +
                       " follows the closing quote; a quoted field ends at its quote"};
    }
    return {};
}

// Steps over the separator that ended a field.
void consumeSeparator(FieldReader& r) {
    if (r.pos == r.content.size()) {
        r.atLineStart = true;  // the content's end closes the last line
    } else if (r.content[r.pos] == ',') {
        ++r.pos;
        r.atLineStart = false;  // a field always follows a comma, even an empty one
    } else {
        consumeLineEnd(r);
        r.atLineStart = true;
    }
}

// The next field, or what is wrong with it (on line r.line).
Result<FieldRead> nextField(FieldReader& r) {
    if (r.atLineStart) {
        skipBlankLines(r);
        if (r.pos == r.content.size()) return FieldRead{FieldRead::End, {}, r.line};
    }
    FieldRead field{FieldRead::Text, {}, r.line};
    skipSpaces(r);
    const bool quoted = r.pos < r.content.size() && r.content[r.pos] == '"';
    if (Status read = quoted ? readQuoted(r, field.text) : readPlain(r, field.text); !read)
        return read.failure();
    if (field.text.size() > kMaxTextLength) {
        return Failure{"the text is " + std::to_string(field.text.size()) +
                       " characters long; at most 255 are allowed"};
    }
    consumeSeparator(r);
    return field;
}

// ---- Field meaning ------------------------------------------------------

// What field f (1-333) holds, in the words of the error messages.
std::string fieldRole(int f) {
    if (f <= kRecordFields) {
        constexpr const char* kParts[] = {"channel number", "log heading", "display label"};
        return std::string(kParts[(f - 1) % 3]) + " of record " + std::to_string((f - 1) / 3 + 1);
    }
    const int g = f - kRecordFields - 1;
    const std::string flagByte = " of flag byte " + std::to_string(g / 9 + 1);
    if (g % 9 == 0) return "source channel" + flagByte;
    return "bit name " + std::to_string(g % 9) + flagByte;
}

// A plain decimal: an optional sign, digits with at most one point, at least
// one digit; no exponent, no blanks inside.
std::optional<double> decimalValue(std::string_view text) {
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '+' || negative)) text.remove_prefix(1);
    int digits = 0;
    int points = 0;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            ++digits;
        } else if (c == '.') {
            ++points;
        } else {
            return std::nullopt;
        }
    }
    if (digits == 0 || points > 1) return std::nullopt;
    double value = 0;
    const auto [end, ec] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (ec == std::errc::result_out_of_range)
        value = HUGE_VAL;  // far outside 0-100 anyway
    else if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return negative ? -value : value;
}

// The channel number a field names: rounded to the nearest whole number,
// halves away from zero, and within 0-100.
Result<int> channelNumber(std::string_view text) {
    const std::optional<double> value = decimalValue(text);
    const std::string quoted = "\"" + std::string(text) + "\"";
    if (!value) return Failure{quoted + " is not a number"};
    const double whole = std::round(*value);
    if (!(whole >= 0 && whole <= kLastChannel)) return Failure{quoted + " is outside 0 to 100"};
    return static_cast<int>(whole);
}

Status storeChannelNumber(std::string_view text, int& channel) {
    const Result<int> number = channelNumber(text);
    if (!number) return number.status();
    channel = *number;
    return {};
}

// ---- Parsed definitions, committed only when the whole file is good ------

struct Record {
    int channel = 0;
    std::string logHeading;
    std::string displayLabel;
};

struct Group {
    int sourceChannel = 0;
    std::array<std::string, 9> bitName{};  // 1-8
};

struct Definitions {
    std::array<Record, kRawChannels> records{};
    std::array<Group, kFlagBytes> groups{};
};

// Puts field f into its place; a number field may be refused.
Status storeField(Definitions& defs, int f, std::string text) {
    if (f <= kRecordFields) {
        Record& record = defs.records[(f - 1) / 3];
        switch ((f - 1) % 3) {
            case 0:
                return storeChannelNumber(text, record.channel);
            case 1:
                record.logHeading = std::move(text);
                return {};
            default:
                record.displayLabel = std::move(text);
                return {};
        }
    }
    const int g = f - kRecordFields - 1;
    Group& group = defs.groups[g / 9];
    if (g % 9 == 0) return storeChannelNumber(text, group.sourceChannel);
    group.bitName[g % 9] = std::move(text);
    return {};
}

// Records in file order, so a channel named twice keeps the later texts.
void commit(const Definitions& defs, ChannelTable& channels, FlagBitTable& flags) {
    for (const Record& record : defs.records) {
        channels[record.channel].logHeading = record.logHeading;
        channels[record.channel].displayLabel = record.displayLabel;
    }
    for (int i = 1; i <= kFlagBytes; ++i) {
        const Group& group = defs.groups[i - 1];
        flags[i].sourceChannel = static_cast<float>(group.sourceChannel);
        for (int k = 1; k <= 8; ++k) flags[i].bitName[k] = group.bitName[k];
    }
}

Failure failure(std::string_view fileName, int line, int f, const std::string& problem) {
    return {std::string(fileName) + ", line " + std::to_string(line) + ", field " +
            std::to_string(f) + " (" + fieldRole(f) + "): " + problem};
}

}  // namespace

Status parseChannelDefinitions(std::string_view content, std::string_view fileName,
                               ChannelTable& channels, FlagBitTable& flags) {
    if (content.starts_with(kByteOrderMark)) content.remove_prefix(kByteOrderMark.size());
    FieldReader reader{content};
    Definitions defs;
    int lastLine = 1;
    // Exactly 333 fields; whatever follows the last of them is never looked at.
    for (int f = 1; f <= kFieldCount; ++f) {
        Result<FieldRead> read = nextField(reader);
        if (!read) return failure(fileName, reader.line, f, read.problem());
        FieldRead& field = *read;
        if (field.kind == FieldRead::End) {
            return failure(fileName, lastLine, f,
                           "the file ends too soon: found " + std::to_string(f - 1) + " of " +
                               std::to_string(kFieldCount) + " fields");
        }
        lastLine = field.line;
        if (Status stored = storeField(defs, f, std::move(field.text)); !stored)
            return failure(fileName, field.line, f, stored.problem());
    }
    commit(defs, channels, flags);
    return {};
}

}  // namespace ecm
