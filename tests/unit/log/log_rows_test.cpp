/*
 * Checks the text of the log: the date preamble, the heading row, the data rows, and how elapsed
 * seconds and values are written as text. The row tests fill a set of channel and flag tables,
 * have the program build a row from them, and split that row at its commas to look at single
 * columns by index. Heading and data rows are tested at the same indices, since a value is only
 * readable under its own label. The last two tests call the number formatting directly.
 */
#include "log/log_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "channels/derived_values.h"

namespace ecm {
namespace {

// Empty fields are kept, so an index is always a column number; a row without a comma gives one
// field.
std::vector<std::string> fields(const std::string& row) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
        const auto at = row.find(',', from);
        parts.push_back(row.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) return parts;
        from = at + 1;
    }
}

// Raw byte n is headed "B<n>", bit k of flag byte i "F<i>b<k>"; the derived
// labels are the program's own.
struct Tables {
    ChannelTable channels;
    FlagBitTable flags;
    Tables() {
        for (int n = 1; n <= kRawChannels; ++n) channels[n].logHeading = "B" + std::to_string(n);
        for (int i = 1; i <= kFlagBytes; ++i) {
            for (int k = 1; k <= 8; ++k) {
                flags[i].bitName[k] = "F" + std::to_string(i) + "b" + std::to_string(k);
            }
        }
        computeDerivedValues(channels);
    }
};

TEST(LogRows, PreambleNamesDateAndTime) {
    EXPECT_EQ(logPreamble("2026-12-22", "09:15:30"), "Date:2026-12-22 Time:09:15:30\r\n");
    EXPECT_EQ(logBreak(), "\r\n");
}

TEST(LogRows, HeadingNamesEveryColumnInOrderAndEndsTheLine) {
    const Tables t;
    const std::string row = logHeadingRow(t.channels, t.flags, {true});
    // The line end is cut off before splitting, as it would otherwise cling to the last field.
    ASSERT_EQ(row.substr(row.size() - 2), "\r\n");
    const auto f = fields(row.substr(0, row.size() - 2));
    ASSERT_EQ(f.size(), kFullRowFields);
    EXPECT_EQ(f[0], "Elapsed(s)");
    EXPECT_EQ(f[1], "B1");
    EXPECT_EQ(f[63], "B63");
    // Elapsed time is column 0 and the raw bytes take 1 to 63, so bit k of flag byte i stands at
    // 64 + 8(i - 1) + (k - 1): F16b8 is 64 + 120 + 7 = 191.
    EXPECT_EQ(f[64], "F1b1");  // least significant bit first
    EXPECT_EQ(f[191], "F16b8");
    EXPECT_EQ(f[192], "PROM ID");
    EXPECT_EQ(f[193], "Coolant Temperature  F");  // inner double blanks stay
    EXPECT_EQ(f[212], "Engine Running Time  seconds");

    // Without the raw bytes and bits, the derived columns follow the elapsed time directly.
    const std::string narrow = logHeadingRow(t.channels, t.flags, {false});
    EXPECT_EQ(fields(narrow).size(), kShortRowFields);
    EXPECT_EQ(fields(narrow)[1], "PROM ID");
}

TEST(LogRows, DataRowCarriesElapsedRawBytesBitsAndDerivedValues) {
    Tables t;
    t.channels[1].value = 128;
    t.channels[8].value = 100;
    t.flags[1].bitValue[1] = 1;
    // The constructor derived its values before these raw bytes were set, so they must be computed
    // again.
    computeDerivedValues(t.channels);
    const std::string row = logDataRow(t.channels, t.flags, 11.75f, {true});
    ASSERT_EQ(row.substr(row.size() - 2), "\r\n");
    const auto f = fields(row.substr(0, row.size() - 2));
    ASSERT_EQ(f.size(), kFullRowFields);
    EXPECT_EQ(f[0], "11.75");
    // Raw bytes and bits carry a blank on each side; derived values carry none.
    EXPECT_EQ(f[1], " 128 ");
    EXPECT_EQ(f[2], " 0 ");
    EXPECT_EQ(f[64], " 1 ");
    EXPECT_EQ(f[65], " 0 ");
    EXPECT_EQ(f[192], "32768");     // PROM ID 256 x 128
    EXPECT_EQ(f[193], "94.99999");  // coolant of raw 100, just below 95
    EXPECT_EQ(f[212], "0");

    const auto narrow = fields(logDataRow(t.channels, t.flags, 0.5f, {false}));
    ASSERT_EQ(narrow.size(), kShortRowFields);
    EXPECT_EQ(narrow[0], ".5");
    EXPECT_EQ(narrow[1], "32768");
}

TEST(LogTexts, ElapsedSecondsAreCutNotRounded) {
    struct Case {
        float seconds;
        const char* text;
    };
    for (const Case& c : {Case{11.753f, "11.75"}, Case{123.456f, "123.45"}, Case{11.5f, "11.5"},
                          Case{12, "12"}, Case{0.5f, ".5"}, Case{0, "0"}}) {
        EXPECT_EQ(elapsedText(c.seconds), c.text) << c.seconds;
    }
}

TEST(LogTexts, ValuesKeepEightCharactersCutNotRounded) {
    struct Case {
        double value;
        const char* text;
    };
    const double b = -39.99999809265137;
    // This comes to about 94.9999983, which rounding to eight characters would turn into 95.
    const double coolantAt100 = 100 * 1.3499999642372131 + b;
    const Case cases[] = {
        {95.5, "95.5"},
        {0, "0"},
        {12, "12"},
        {0.5, ".5"},
        {-0.5, "-.5"},
        {65535, "65535"},
        // Cut after the eighth character: the exact coefficients show.
        {coolantAt100, "94.99999"},
        {b, "-39.99999"},
        // Seven integer digits: the cut leaves a point, which the read-back drops.
        {6553600.0 / 1.0000000474974513 + 0.5446808338165283, "6553600"},
        {2.2500001, "2.25"},
        {1.0 / 3, ".3333333"},
        {1234.56789, "1234.567"},
    };
    // The point counts towards the eight characters but a minus sign does not, as -39.99999 shows.
    for (const Case& c : cases) EXPECT_EQ(logValueText(c.value), c.text) << c.value;
}

}  // namespace
}  // namespace ecm
