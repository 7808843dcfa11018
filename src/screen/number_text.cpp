#include "screen/number_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

namespace ecm {

namespace {

// A magnitude as significant digits (no trailing zeros) and the decimal exponent of
// the first one: value = 0.d1d2d3... x 10^(pointAt), so pointAt digits stand before
// the point. Zero has no digits.
struct Decimal {
    std::string digits;
    int pointAt = 0;
};

// Parses the "d.ddde+XX" form of std::to_chars(scientific) for a positive value.
Decimal fromScientific(std::string_view text) {
    Decimal d;
    const std::size_t e = text.find('e');
    for (char c : text.substr(0, e))
        if (c != '.') d.digits.push_back(c);
    int exponent = 0;
    std::string_view expText = text.substr(e + 1);
    if (!expText.empty() && expText.front() == '+') expText.remove_prefix(1);
    std::from_chars(expText.data(), expText.data() + expText.size(), exponent);
    d.pointAt = exponent + 1;
    while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
    if (d.digits.empty()) d.pointAt = 0;
    return d;
}

// Whole numbers below this are exact in a float and in a double, and their
// digits are all the significant digits either precision gives.
constexpr double kSmallWholeLimit = 1e7;

bool isSmallWhole(double magnitude) {
    return magnitude < kSmallWholeLimit && magnitude == std::floor(magnitude);
}

// The digits of a small whole number, without the detour through scientific
// form: raw bytes and flag bits, most of what a row or a page shows, are such.
Decimal wholeDigits(double magnitude) {
    std::array<char, 16> buf{};
    const auto res = std::to_chars(buf.begin(), buf.end(), static_cast<long>(magnitude));
    Decimal d;
    d.digits.assign(buf.begin(), res.ptr);
    d.pointAt = static_cast<int>(d.digits.size());
    while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
    if (d.digits.empty()) d.pointAt = 0;
    return d;
}

template <typename Float>
Decimal scientificDigits(Float magnitude, int precision) {
    std::array<char, 64> buf{};
    const auto res = precision < 0 ? std::to_chars(buf.begin(), buf.end(), magnitude,
                                                   std::chars_format::scientific)
                                   : std::to_chars(buf.begin(), buf.end(), magnitude,
                                                   std::chars_format::scientific, precision);
    return fromScientific(std::string_view(buf.data(), res.ptr - buf.data()));
}

// Double precision: the shortest digits that read back to the same double, but no
// more than 16 of them. Rounding a 17-digit form to 16 keeps one third at 16 digits.
Decimal doubleDigits(double magnitude) {
    if (isSmallWhole(magnitude)) return wholeDigits(magnitude);
    Decimal d = scientificDigits(magnitude, -1);
    if (d.digits.size() > 16) d = scientificDigits(magnitude, 15);
    return d;
}

// Single precision: the nearest float, rounded to 7 significant digits.
Decimal singleDigits(double magnitude) {
    if (isSmallWhole(magnitude)) return wholeDigits(magnitude);
    return scientificDigits(static_cast<float>(magnitude), 6);
}

// Plain decimal, never an exponent: no "0" before the point, no point for a whole number.
std::string plainDecimal(const Decimal& d) {
    if (d.digits.empty()) return "0";
    const int count = static_cast<int>(d.digits.size());
    if (d.pointAt <= 0) return "." + std::string(-d.pointAt, '0') + d.digits;
    if (d.pointAt >= count) return d.digits + std::string(d.pointAt - count, '0');
    return d.digits.substr(0, d.pointAt) + "." + d.digits.substr(d.pointAt);
}

// Text of a value no number can stand for; it keeps the sign position.
std::string nonFiniteText(double value) {
    if (std::isnan(value)) return " nan";
    return value < 0 ? "-inf" : " inf";
}

// One numeric field of a fixed-field format.
struct Field {
    int integerDigits = 0;  // "#" before the point
    int decimals = 0;       // "#" after the point
    int width() const { return integerDigits + (decimals > 0 ? decimals + 1 : 0); }
};

// Recognises a field at text[0]: "#..#", "#..#.#..#" or ".#..#"; width 0 when none.
Field fieldAt(std::string_view text) {
    Field f;
    std::size_t i = 0;
    while (i < text.size() && text[i] == '#') ++i;
    f.integerDigits = static_cast<int>(i);
    if (i < text.size() && text[i] == '.') {
        std::size_t j = i + 1;
        while (j < text.size() && text[j] == '#') ++j;
        f.decimals = static_cast<int>(j - i - 1);
    }
    return f;
}

// The exact decimal expansion of a finite magnitude in plain form, with at least
// minDecimals fraction digits. A double is m x 2^e with a 53-bit m, so no more than
// 53 - e fraction digits (1074 at most) are ever needed for it to be exact.
std::string exactDecimal(double magnitude, int minDecimals) {
    int exponent = 0;
    std::frexp(magnitude, &exponent);
    const int exactDecimals = std::clamp(53 - exponent, 0, 1074);
    const int decimals = std::max(exactDecimals, minDecimals);
    if (isSmallWhole(magnitude)) {
        // The same text the general path gives: the digits, then zeros.
        std::array<char, 16> whole{};
        const auto end = std::to_chars(whole.begin(), whole.end(), static_cast<long>(magnitude));
        std::string text(whole.begin(), end.ptr);
        if (decimals > 0) text += "." + std::string(static_cast<std::size_t>(decimals), '0');
        return text;
    }
    std::vector<char> buf(static_cast<std::size_t>(decimals) + 400);
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), magnitude,
                                   std::chars_format::fixed, decimals);
    return std::string(buf.data(), res.ptr);
}

// Adds one to a string of decimal digits, growing it by a digit on a carry out.
void incrementDigits(std::string& digits) {
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (*it != '9') {
            ++*it;
            return;
        }
        *it = '0';
    }
    digits.insert(digits.begin(), '1');
}

// One value rounded to the field's decimals, halves away from zero by the exact
// digits of the double; a value that rounds to zero shows no "-".
std::string fieldValueText(double value, const Field& field) {
    if (!std::isfinite(value)) return nonFiniteText(value).substr(value < 0 ? 0 : 1);
    const std::string exact = exactDecimal(std::fabs(value), field.decimals + 1);
    const std::size_t point = exact.find('.');
    std::string digits = exact.substr(0, point) + exact.substr(point + 1, field.decimals);
    if (exact[point + 1 + field.decimals] >= '5') incrementDigits(digits);

    const std::size_t integerCount = digits.size() - field.decimals;
    std::string integerPart = digits.substr(0, integerCount);
    const std::string fraction = digits.substr(integerCount);
    integerPart.erase(0, std::min(integerPart.find_first_not_of('0'), integerPart.size()));
    const bool zero = integerPart.empty() && fraction.find_first_not_of('0') == std::string::npos;
    if (integerPart.empty() && field.integerDigits > 0) integerPart = "0";

    std::string text = (value < 0 && !zero) ? "-" : "";
    text += integerPart;
    if (field.decimals > 0) text += "." + fraction;
    return text;
}

// Right-aligned in the field, or "%" and the whole text when it is too wide.
std::string fitField(const std::string& text, const Field& field) {
    const std::size_t width = static_cast<std::size_t>(field.width());
    if (text.size() > width) return "%" + text;
    return std::string(width - text.size(), ' ') + text;
}

}  // namespace

std::string numberText(double value, Precision precision) {
    if (!std::isfinite(value)) return nonFiniteText(value);
    const double magnitude = std::fabs(value);
    if (precision == Precision::Single && magnitude > std::numeric_limits<float>::max())
        return nonFiniteText(value);
    const Decimal d =
        precision == Precision::Single ? singleDigits(magnitude) : doubleDigits(magnitude);
    // A negative zero, or a value too small for single precision, shows as " 0".
    const char sign = (value < 0 && !d.digits.empty()) ? '-' : ' ';
    return sign + plainDecimal(d);
}

std::string numberItem(double value, Precision precision) {
    return numberText(value, precision) + " ";
}

std::string hexText(double value) {
    // Out-of-range values are clamped to 0 and FFFF; NaN gives 0.
    const double whole = std::isnan(value) ? 0.0 : std::clamp(std::round(value), 0.0, 65535.0);
    std::array<char, 8> buf{};
    const auto res = std::to_chars(buf.begin(), buf.end(), static_cast<unsigned>(whole), 16);
    std::string text(buf.begin(), res.ptr);
    std::transform(text.begin(), text.end(), text.begin(), [](char c) {
        return c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : c;
    });
    return text;
}

double leadingNumber(std::string_view text) {
    std::size_t i = text.find_first_not_of(' ');
    if (i == std::string_view::npos) return 0.0;
    const bool negative = text[i] == '-';
    if (text[i] == '-' || text[i] == '+') ++i;

    const std::size_t start = i;
    bool seenPoint = false, seenDigit = false, nonZeroBeforePoint = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            seenDigit = true;
            if (!seenPoint && c != '0') nonZeroBeforePoint = true;
        } else if (c == '.' && !seenPoint) {
            seenPoint = true;
        } else {
            break;
        }
    }
    if (!seenDigit) return 0.0;

    double magnitude = 0.0;
    const auto res =
        std::from_chars(text.data() + start, text.data() + i, magnitude, std::chars_format::fixed);
    // Without an exponent, a number too large for a double has a digit before the
    // point; one too small has none and is nearest to 0.
    if (res.ec == std::errc::result_out_of_range)
        magnitude = nonZeroBeforePoint ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -magnitude : magnitude;
}

std::string formatFields(std::string_view format, std::initializer_list<double> values) {
    std::string out;
    auto next = values.begin();
    std::size_t i = 0;
    while (i < format.size()) {
        if (format[i] == '_') {
            // A "_" at the very end has nothing to make literal and writes nothing.
            if (i + 1 < format.size()) out += format[i + 1];
            i += 2;
            continue;
        }
        const Field field = fieldAt(format.substr(i));
        if (field.width() == 0) {
            out += format[i++];
            continue;
        }
        // Fields beyond the values given show 0; values beyond the fields are ignored.
        const double value = next != values.end() ? *next++ : 0.0;
        out += fitField(fieldValueText(value, field), field);
        i += static_cast<std::size_t>(field.width());
    }
    return out;
}

}  // namespace ecm
