/*
 * Checks computeDerivedValues, which fills the derived rows 64 to 84 of a ChannelTable with
 * values, labels and formats worked out from the raw channels. Each test sets raw values in a
 * table, makes the call and reads the derived rows back. Most values are compared as 64-bit
 * patterns, so even a rounding difference in the last place fails. The expected results use
 * coefficients spelled out here and not those of the header, so a changed header constant cannot
 * shift both sides of a comparison together.
 */
#include "channels/derived_values.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "channels/derived_coefficients.h"

namespace ecm {
namespace {

double fromBits(std::uint64_t bits) {
    return std::bit_cast<double>(bits);
}
// Comparing patterns is stricter than comparing doubles: 0.0 and -0.0 are equal as numbers but
// differ in their sign bit.
std::uint64_t bitsOf(double value) {
    return std::bit_cast<std::uint64_t>(value);
}

// The coefficients as exact doubles, written out bit by bit.
const double kA = fromBits(0x3FF5999990000000);
const double kB = fromBits(0xC043FFFFF0000000);
// From this constant to the last one the low 29 bits are zero, so each value fits a float exactly.
// kA and kB above also have bit 28 set and need one bit more than a float holds; storing them as
// float would change them.
const double k2_56 = fromBits(0x40047AE140000000);
const double k15_26 = fromBits(0x402E851EC0000000);
const double k4_42 = fromBits(0x4011AE1480000000);
const double k0_1 = fromBits(0x3FB99999A0000000);
const double k2_844 = fromBits(0x4006C08320000000);
const double k0_015258788 = fromBits(0x3F8F3FFFE0000000);
const double k6553_6 = fromBits(0x40B99999A0000000);
const double k0_001 = fromBits(0x3F50624DE0000000);
const double k0_54468085 = fromBits(0x3FE16E0680000000);
const double k0_0005 = fromBits(0x3F40624DE0000000);

// Ties the header's constants to their patterns directly, so a changed coefficient is reported by
// name here and not only as wrong channel values in the formula tests.
TEST(DerivedValues, CoefficientsHaveTheirExactBits) {
    struct Case {
        const char* name;
        double coefficient;
        std::uint64_t bits;
    };
    const Case cases[] = {
        {"coolant factor", kCoolantFactor, 0x3FF5999990000000},
        {"coolant offset", kCoolantOffset, 0xC043FFFFF0000000},
        {"2.56", kThrottleDivisor, 0x40047AE140000000},
        {"15.26", kReferencePeriodFactor, 0x402E851EC0000000},
        {"4.42", kOxygenSensorFactor, 0x4011AE1480000000},
        {"0.1", kBatteryFactor, 0x3FB99999A0000000},
        {"2.844", kSparkDivisor, 0x4006C08320000000},
        {"0.015258788", kPulseWidthFactor, 0x3F8F3FFFE0000000},
        {"6553.6", kAirFuelNumerator, 0x40B99999A0000000},
        {"0.001", kAirFuelGuard, 0x3F50624DE0000000},
        {"0.54468085", kAirFuelOffset, 0x3FE16E0680000000},
        {"0.0005", kDistanceFactor, 0x3F40624DE0000000},
    };
    for (const Case& c : cases) EXPECT_EQ(bitsOf(c.coefficient), c.bits) << c.name;
}

TEST(DerivedValues, LabelsAndFormats) {
    struct Case {
        int channel;
        int leadingBlanks;
        const char* words;
        const char* format;
    };
    // Labels are right-aligned in 45 characters: "PROM ID" has 7, so 38 blanks go in front, while
    // the label of channel 72 fills the width with none. Formats are padded on the right to 15:
    // "########.##" has 11 characters and takes 4 blanks.
    const Case cases[] = {
        {64, 38, "PROM ID", "########       "},
        {65, 23, "Coolant Temperature  F", "########       "},
        {66, 25, "Throttle Position  %", "########.##    "},
        {67, 28, "Engine Speed  RPM", "########       "},
        {68, 11, "Time Between Reference Pulses  u-s", "########       "},
        {69, 27, "Vehicle Speed  MPH", "########.######"},
        {70, 23, "Oxygen Sensor Value  ?", "########       "},
        {71, 2, "Base Pulse Fuel Closed-Loop Fine Correction", "########       "},
        {72, 0, "Base Pulse Fuel Closed-Loop Coarse Correction", "########       "},
        {73, 22, "Desired Idle Speed  RPM", "########.#     "},
        {74, 18, "Manifold Air Temperature  F", "########       "},
        {75, 16, "Manifold Air Temperature 2  F", "########       "},
        {76, 23, "Battery Voltage  Volts", "########.#     "},
        {77, 10, "Mass Air Flow Rate Measurement  g/s", "########.##### "},
        {78, 7, "Total Spark Advance w/r/t TDC  degrees", "########.##### "},
        {79, 0, "Spark Advance w/r/t/ Reference Pulse  degrees", "########.##### "},
        {80, 12, "Old Injector Base Pulse Width  ms", "########.##### "},
        {81, 16, "Total Air/Fuel Ratio Value  ?", "########       "},
        {82, 22, "Total Fuel Delivered  ?", "########       "},
        {83, 15, "Total Distance Traveled  Miles", "########.##### "},
        {84, 17, "Engine Running Time  seconds", "########       "},
    };
    ChannelTable channels;
    computeDerivedValues(channels);
    for (const Case& c : cases) {
        const Channel& ch = channels[c.channel];
        EXPECT_EQ(ch.displayLabel.size(), 45u) << c.channel;
        EXPECT_EQ(ch.displayLabel, std::string(c.leadingBlanks, ' ') + c.words) << c.channel;
        EXPECT_EQ(ch.fieldFormat.size(), 15u) << c.channel;
        EXPECT_EQ(ch.fieldFormat, c.format) << c.channel;
    }
    // Every derived value has its case, and the first spare row after them is left alone.
    EXPECT_EQ(std::size(cases), static_cast<std::size_t>(kLastDerived - kFirstDerived + 1));
    // Row 63 borders the derived rows from below as row 85 does from above, so a loop that starts
    // one row early shows up here.
    EXPECT_TRUE(channels[63].displayLabel.empty());
    EXPECT_TRUE(channels[kLastDerived + 1].fieldFormat.empty());
}

TEST(DerivedValues, StartUpValuesFromZeros) {
    ChannelTable channels;
    computeDerivedValues(channels);
    // With channel 48 at zero the small guard term is the whole divisor, which gives a large
    // finite value near 6553600.33 instead of a division by zero.
    const double airFuel = k6553_6 / k0_001 + k0_54468085;
    for (int n = kFirstDerived; n <= kLastDerived; ++n) {
        // Channel 65 comes to 0 * kA + kB, which is exactly kB. The other rows must be positive
        // zero, since the bits are compared.
        const double expected = n == 65 ? kB : n == 81 ? airFuel : 0.0;
        EXPECT_EQ(bitsOf(channels[n].value), bitsOf(expected)) << n;
    }
    EXPECT_EQ(bitsOf(channels[65].value), 0xC043FFFFF0000000u);
    EXPECT_GT(channels[81].value, 6.55e6);
    EXPECT_LT(channels[81].value, 6.56e6);
}

// Sets the raw values before the call, because the derived rows are computed only once, here.
// Channels not listed keep the table's initial 0.
ChannelTable withRaw(std::initializer_list<std::pair<int, double>> raw) {
    ChannelTable channels;
    for (const auto& [n, v] : raw) channels[n].value = v;
    computeDerivedValues(channels);
    return channels;
}

// Every formula against the same formula written with the exact coefficients,
// bit for bit, over all raw values 0-255 in each input.
TEST(DerivedValues, FormulasToTheBitForEveryByte) {
    for (int v = 0; v <= 255; ++v) {
        const double x = v;
        // As 255 is odd, x and y are never equal, so exchanging a high and a low byte changes the
        // result for each v. For v = 1, 256 * 1 + 254 = 510, but exchanged it would be 256 * 254 +
        // 1 = 65025.
        const double y = 255 - v;  // a second byte that moves the other way
        const ChannelTable hi =
            withRaw({{1, x},  {8, x},  {10, x}, {11, x}, {12, x}, {14, x}, {17, x}, {19, x},
                     {20, x}, {25, x}, {29, x}, {30, x}, {34, x}, {36, x}, {39, x}, {41, x},
                     {45, x}, {48, x}, {49, x}, {51, x}, {52, x}, {2, y},  {13, y}, {15, y},
                     {37, y}, {40, y}, {42, y}, {46, y}, {50, y}, {53, y}});
        // The order of operations is part of what is checked, because floating-point rounding
        // depends on it: two-byte values are joined first and scaled afterwards. A fraction byte
        // counts 256ths, so v = 1 gives channel 69 the value 254 / 256 + 1 = 1.9921875.
        const std::pair<int, double> expected[] = {
            {64, 256 * x + y},
            {65, x * kA + kB},
            {66, x / k2_56},
            {67, x * 25},
            {68, (256 * x + y) * k15_26},
            {69, y / 256 + x},
            {70, x * k4_42},
            {71, x},
            {72, x},
            {73, x * 12.5},
            {74, x},
            {75, x},
            {76, x * k0_1},
            {77, y / 256 + x},
            {78, (256 * x + y) / k2_844},
            {79, (256 * x + y) / k2_844},
            {80, (256 * x + y) * k0_015258788},
            {81, k6553_6 / (x + k0_001) + k0_54468085},
            {82, 256 * x + y},
            {83, x * k0_0005},
            {84, 256 * x + y},
        };
        for (const auto& [n, value] : expected) {
            // ASSERT ends the test at the first mismatch; a wrong formula could otherwise report a
            // failure for each of the 256 bytes.
            ASSERT_EQ(bitsOf(hi[n].value), bitsOf(value)) << "channel " << n << ", byte " << v;
        }
    }
}

// The edge values that show the single-precision coefficients at work.
TEST(DerivedValues, EdgeValues) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, double>> raw;
        int channel;
        double expected;  // exact
        // The bounds are plain numbers that do not depend on the coefficients above, so they still
        // catch a mistake that expected shares with the computed value.
        double below;     // the value lies strictly between these
        double above;
    };
    const Case cases[] = {
        // Coolant: just below the round Fahrenheit figures.
        {"c8 = 100", {{8, 100}}, 65, 100 * kA + kB, 94.9999, 95},
        {"c8 = 160", {{8, 160}}, 65, 160 * kA + kB, 175.9999, 176},
        // Throttle: just above half.
        {"c10 = 128", {{10, 128}}, 66, 128 / k2_56, 50, 50.0001},
        // Reference period at its largest: just above a million.
        {"c12 = c13 = 255", {{12, 255}, {13, 255}}, 68, 65535 * k15_26, 1000064, 1000065},
        // Pulse width of one high byte: just below 3.91.
        {"c45 = 1", {{45, 1}, {46, 0}}, 80, 256 * k0_015258788, 3.9062, 3.91},
        // Air/fuel: no division by zero, and a lean reading.
        {"c48 = 0", {{48, 0}}, 81, k6553_6 / k0_001 + k0_54468085, 6553600, 6553601},
        {"c48 = 147", {{48, 147}}, 81, k6553_6 / (147 + k0_001) + k0_54468085, 45.12, 45.14},
        // Whole and fraction bytes.
        {"c14 = 30, c15 = 128", {{14, 30}, {15, 128}}, 69, 30.5, 30.4, 30.6},
        {"c36 = 2, c37 = 64", {{36, 2}, {37, 64}}, 77, 2.25, 2.2, 2.3},
    };
    for (const Case& c : cases) {
        ChannelTable channels;
        for (const auto& [n, v] : c.raw) channels[n].value = v;
        computeDerivedValues(channels);
        EXPECT_EQ(bitsOf(channels[c.channel].value), bitsOf(c.expected)) << c.what;
        EXPECT_GT(channels[c.channel].value, c.below) << c.what;
        EXPECT_LT(channels[c.channel].value, c.above) << c.what;
    }
}

TEST(DerivedValues, DefinitionLabelIsReplacedAndDerivedRowsAreNeverRead) {
    ChannelTable channels;
    channels[70].logHeading = "O2Own";
    channels[70].displayLabel = "My own label";
    // Leftovers that would show up in the results if a derived row were used as input or left
    // uncomputed; the zeros expected below come from the raw channels, which are all 0.
    for (int n = kFirstDerived; n <= kLastDerived; ++n) channels[n].value = 1234.5;
    channels[kLastDerived + 1].value = 9;  // the first spare row
    computeDerivedValues(channels);
    EXPECT_EQ(channels[70].displayLabel, "                       Oxygen Sensor Value  ?");
    EXPECT_EQ(channels[70].logHeading, "O2Own");  // only labels, formats and values change
    EXPECT_EQ(channels[70].value, 0);
    EXPECT_EQ(channels[71].value, 0);
    EXPECT_EQ(channels[kLastDerived + 1].value, 9);
}

TEST(DerivedValues, RepeatedCallsGiveTheSameTexts) {
    ChannelTable channels;
    computeDerivedValues(channels);
    const ChannelTable first = channels;
    channels[11].value = 40;
    computeDerivedValues(channels);
    for (int n = kFirstDerived; n <= kLastDerived; ++n) {
        EXPECT_EQ(channels[n].displayLabel, first[n].displayLabel) << n;
        EXPECT_EQ(channels[n].fieldFormat, first[n].fieldFormat) << n;
    }
    // 40 * 25 = 1000: the second call recomputes the values from the new input while the texts
    // stay the same.
    EXPECT_EQ(channels[67].value, 1000);
}

}  // namespace
}  // namespace ecm
