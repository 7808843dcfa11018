#include "screen/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace ecm {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The two coolant coefficients as the derived values use them.
constexpr double kCoolantA = 1.3499999642372131;
constexpr double kCoolantB = -39.99999809265137;

TEST(NumberText, WritesSignPositionAndPlainDecimal) {
    struct Case {
        double value;
        Precision precision;
        std::string expected;
    };
    const Case cases[] = {
        // Whole numbers, zero, fractions below 1 without a leading "0".
        {128, Precision::Double, " 128"},
        {12, Precision::Double, " 12"},
        {0, Precision::Double, " 0"},
        {0.5, Precision::Double, " .5"},
        {-2.25, Precision::Double, "-2.25"},
        {-0.5, Precision::Double, "-.5"},
        {0.1, Precision::Double, " .1"},
        // Negative zero has a blank sign position.
        {-0.0, Precision::Double, " 0"},
        {-0.0, Precision::Single, " 0"},
        // Double precision: shortest round-trip digits, capped at 16.
        {1.0 / 3.0, Precision::Double, " .3333333333333333"},
        {2.0 / 3.0, Precision::Double, " .6666666666666666"},
        {0.1 + 0.2, Precision::Double, " .3"},  // 17-digit form rounds to 16
        {123456789012345678.0, Precision::Double, " 123456789012345700"},
        {kCoolantB, Precision::Double, "-39.99999809265137"},
        {6553.60009765625, Precision::Double, " 6553.60009765625"},
        {0.0005000000237487257, Precision::Double, " .0005000000237487257"},
        // Single precision: the nearest float, 7 significant digits.
        {1.0 / 3.0, Precision::Single, " .3333333"},
        {0.1, Precision::Single, " .1"},
        {11.753, Precision::Single, " 11.753"},
        {86399.5, Precision::Single, " 86399.5"},
        {65535, Precision::Single, " 65535"},
        {16777217, Precision::Single, " 16777220"},
        {-7.5, Precision::Single, "-7.5"},
        {-1e-50, Precision::Single, " 0"},  // below single precision: rounds to zero
        // Plain decimal at both ends of the range and beyond it.
        {1e16, Precision::Double, " 10000000000000000"},
        {1e-7, Precision::Double, " .0000001"},
        {1e20, Precision::Double, " 100000000000000000000"},
        {-1.5e-10, Precision::Double, "-.00000000015"},
        {1e30, Precision::Single, " 1000000000000000000000000000000"},
        // No number to show.
        {kInf, Precision::Double, " inf"},
        {-kInf, Precision::Double, "-inf"},
        {kNaN, Precision::Double, " nan"},
        {1e300, Precision::Single, " inf"},
    };
    for (const Case& c : cases) EXPECT_EQ(numberText(c.value, c.precision), c.expected) << c.value;

    // The coolant for a raw byte of 100 lies just below 95.
    EXPECT_EQ(numberText(100 * kCoolantA + kCoolantB, Precision::Double).substr(0, 9), " 94.99999");
}

TEST(NumberText, EightCharacterCutReadsBackToTheSameDigits) {
    // The data log keeps the sign position and 8 characters, reads them back and
    // writes them again; the digits must survive, less trailing zeros and point.
    std::mt19937_64 random(20240611);
    const double logLow = std::log(0.0005), logHigh = std::log(6.6e6);
    for (int n = 0; n < 4000; ++n) {
        const double unit = static_cast<double>(random() >> 11) * 0x1p-53;
        const double magnitude = std::exp(logLow + unit * (logHigh - logLow));
        const double value = (random() & 1) ? -magnitude : magnitude;

        const std::string cut = numberText(value, Precision::Double).substr(0, 9);
        std::string expected = cut;
        if (expected.find('.') != std::string::npos) {
            expected.erase(expected.find_last_not_of('0') + 1);
            if (expected.back() == '.') expected.pop_back();
        }
        ASSERT_EQ(numberText(leadingNumber(cut), Precision::Double), expected)
            << "value " << value << " cut «" << cut << "»";
    }
}

TEST(NumberItem, IsNumberTextAndOneBlank) {
    EXPECT_EQ(numberItem(128, Precision::Double), " 128 ");
    EXPECT_EQ(numberItem(1, Precision::Single), " 1 ");
    EXPECT_EQ(numberItem(0, Precision::Single), " 0 ");
    EXPECT_EQ(numberItem(-0.5, Precision::Double), "-.5 ");
}

TEST(HexText, RoundsClampsAndWritesUpperCase) {
    struct Case {
        double value;
        std::string expected;
    };
    const Case cases[] = {
        // Whole numbers.
        {0, "0"},
        {10, "A"},
        {128, "80"},
        {255, "FF"},
        {4096, "1000"},
        {65535, "FFFF"},
        // Rounded to the nearest whole number, halves away from zero.
        {10.4, "A"},
        {9.5, "A"},
        {254.5, "FF"},
        {-0.4, "0"},
        // Outside 0-65535: clamped; NaN gives 0.
        {-1, "0"},
        {65536, "FFFF"},
        {1e12, "FFFF"},
        {kNaN, "0"},
    };
    for (const Case& c : cases) EXPECT_EQ(hexText(c.value), c.expected) << c.value;
}

TEST(LeadingNumber, ReadsTheDecimalAtTheStart) {
    struct Case {
        std::string text;
        double expected;
    };
    const std::string hugeText = "1" + std::string(400, '0');
    const std::string tinyText = "." + std::string(400, '0') + "1";
    const Case cases[] = {
        // Keys: a digit gives its number, anything else 0.
        {"7", 7},
        {"9", 9},
        {"0", 0},
        {"L", 0},
        {"d", 0},
        {"-", 0},
        {"", 0},
        {"   ", 0},
        {".", 0},
        // Blanks, sign, point.
        {" 128.", 128},
        {"-2.5", -2.5},
        {" .25", 0.25},
        {"+3", 3},
        {"  -.5x", -0.5},
        {"- 5", 0},
        // Reading stops at the first character that cannot continue the number.
        {"1.2.3", 1.2},
        {"12abc", 12},
        {"1e5", 1},
        {"3,4", 3},
        // The nearest double.
        {"0.1", 0.1},
        {"0.30000000000000004", 0.1 + 0.2},
        {" 94.99999", 94.99999},
        // Beyond a double's range.
        {hugeText, kInf},
        {tinyText, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(leadingNumber(c.text), c.expected) << "«" << c.text << "»";
}

// formatFields takes its values as a list; the cases hold them in a vector.
std::string format(std::string_view fmt, const std::vector<double>& v) {
    switch (v.size()) {
        case 0:
            return formatFields(fmt, {});
        case 1:
            return formatFields(fmt, {v[0]});
        case 2:
            return formatFields(fmt, {v[0], v[1]});
        case 3:
            return formatFields(fmt, {v[0], v[1], v[2]});
        default:
            return formatFields(fmt, {v[0], v[1], v[2], v[3]});
    }
}

// Whole numbers, most of what a log row or a page shows, against printf: every
// value a raw byte, a flag bit or a memory address can take, the edges of the
// small whole numbers taken the short way (below 1e7) and just past them.
TEST(NumberText, WholeNumbersReadAsPrintfWritesThem) {
    std::vector<double> values;
    for (int v = -70000; v <= 70000; ++v) values.push_back(v);
    for (double v : {9999999.0, 10000000.0, 10000001.0, 123456789.0, -9999999.0, -10000000.0})
        values.push_back(v);
    char want[64];
    for (double v : values) {
        std::snprintf(want, sizeof want, "%c%.0f", v < 0 ? '-' : ' ', std::fabs(v));
        ASSERT_EQ(numberText(v, Precision::Double), want) << v;
        if (std::fabs(v) <= 10000000) {
            ASSERT_EQ(numberText(v, Precision::Single), want) << v;
        }
        std::snprintf(want, sizeof want, "%12.2f", v);
        ASSERT_EQ(formatFields("#########.##", {v}), want) << v;
    }
    EXPECT_EQ(numberText(-0.0, Precision::Double), " 0");
    EXPECT_EQ(formatFields("###", {-0.0}), "  0");
}

TEST(FormatFields, LaysValuesOutInFields) {
    struct Case {
        std::string format;
        std::vector<double> values;
        std::string expected;
    };
    const double startUpAirFuel = 6553.60009765625 / 0.0010000000474974513 + 0.5446808338165283;
    const Case cases[] = {
        // Raw bytes, flag-byte numbers, bits, the memory-read display.
        {"###", {128}, "128"},
        {"###", {5}, "  5"},
        {"###", {0}, "  0"},
        {"##_:", {7}, " 7:"},
        {"##_:", {16}, "16:"},
        {"#", {1}, "1"},
        {"##:###  ", {1, 255}, " 1:255  "},
        {"##:###  ", {64, 0}, "64:  0  "},
        // Page 4, row 24.
        {"Error: #  Error Count: #####  Err %: ###.#",
         {0, 12, 1.24},
         "Error: 0  Error Count:    12  Err %:   1.2"},
        {"Error: #  Error Count: #####  Err %: ###.#",
         {3, 3, 100.0f * 3 / 40},
         "Error: 3  Error Count:     3  Err %:   7.5"},
        {"Data at ##.## Hz", {8.666}, "Data at  8.67 Hz"},
        {"Data at ##.## Hz", {0}, "Data at  0.00 Hz"},
        {"Data at ##.## Hz", {8.6f}, "Data at  8.60 Hz"},
        // The derived-value formats, with a "0" before the point below 1.
        {"########       ", {123}, "     123       "},
        {"########       ", {kCoolantB}, "     -40       "},
        {"########       ", {startUpAirFuel}, " 6553600       "},
        {"########.##    ", {39.5}, "      39.50    "},
        {"########.######", {55.5}, "      55.500000"},
        {"########.######", {0.5}, "       0.500000"},
        {"########.#     ", {12.5}, "      12.5     "},
        {"########.##### ", {2.25}, "       2.25000 "},
        // Exact ties round away from zero; near-ties follow the double's exact digits.
        {"########.######", {2.0 / 256}, "       0.007813"},
        {"########.##### ", {4.0 / 256}, "       0.01563 "},
        {"###", {254.5}, "255"},
        {"##.##", {-0.125}, "-0.13"},
        {"##.##", {1.005}, " 1.00"},
        {"##.##", {-0.005}, "-0.01"},
        // A negative value that rounds to zero shows no "-".
        {"##.##", {-0.001}, " 0.00"},
        {"###", {-0.4}, "  0"},
        {"##.##", {-0.0}, " 0.00"},
        // The "-" takes a position; too wide a value gets the "%" form, whole.
        {"###", {-5}, " -5"},
        {"###", {-100}, "%-100"},
        {"##.##", {123.456}, "%123.46"},
        {"#", {10}, "%10"},
        {"##.##", {99.996}, "%100.00"},
        {"###", {1e20}, "%100000000000000000000"},
        {"#.##", {5e-324}, "0.00"},
        // A field with no "#" before the point writes no "0" there.
        {".##", {0.5}, ".50"},
        {".##", {0}, ".00"},
        {".##", {1.5}, "%1.50"},
        // Literals: "_" escapes, a point not followed by "#" stays literal.
        {"a__b", {}, "a_b"},
        {"_#_#", {}, "##"},
        {"#_%", {5}, "5%"},
        {"#.", {5}, "5."},
        {"ab_", {}, "ab"},
        {"no fields", {5}, "no fields"},
        // Fewer values than fields fill 0; extra values are ignored.
        {"# and #", {1}, "1 and 0"},
        {"###", {}, "  0"},
        {"#", {1, 2, 3}, "1"},
        // No number to show.
        {"###", {kInf}, "inf"},
        {"####", {-kInf}, "-inf"},
        {"#", {kNaN}, "%nan"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(format(c.format, c.values), c.expected) << "«" << c.format << "»";

    // The header stays 80 characters with the page digit in column 49.
    const std::string header =
        "-=->  Dud232 AR Ede -to- GM '165 ECM Link: Page # of 8 (1-8,Q=quit,L=log)   <-=-";
    ASSERT_EQ(header.size(), 80u);
    for (int page = 1; page <= 8; ++page) {
        std::string expected = header;
        expected[48] = static_cast<char>('0' + page);
        EXPECT_EQ(formatFields(header, {static_cast<double>(page)}), expected) << page;
    }
}

}  // namespace
}  // namespace ecm
