// The report's packed columns read back exactly as they went in: the deflated
// base64 bytes whatever their length and however they were fed; numbers that
// binary cannot hold exactly, none, and the three sizes of dictionary; the time
// axis in hundredths; and the derived values found to be a raw byte's function.
#include "report/packed_column.h"

#include <gtest/gtest.h>

#include <cmath>

#include "packed_reader.h"
#include "report/packed_bytes.h"

namespace ecm::ecmlog {
namespace {

using testing::Values;

std::string packedText(const std::string& bytes, std::size_t piece) {
    StringOutput out;
    PackedBytes packed(out);
    for (std::size_t at = 0; at < bytes.size(); at += piece)
        packed.add(bytes.data() + at, std::min(piece, bytes.size() - at));
    EXPECT_TRUE(packed.finish().ok());
    return out.text;
}

TEST(PackedBytes, ReadBackWhateverTheLengthAndThePieces) {
    std::string noisy;
    unsigned seed = 7;
    for (int i = 0; i < 300000; ++i) {
        seed = seed * 1103515245U + 12345U;
        noisy += static_cast<char>(i % 1000 < 500 ? (seed >> 16U) & 0xFFU : i / 1000);
    }
    for (const std::size_t length : {0UL, 1UL, 2UL, 3UL, 4UL, 300000UL}) {
        const std::string bytes = noisy.substr(0, length);
        for (const std::size_t piece : {1UL, 7UL, 65536UL}) {
            if (piece == 1 && length > 4) continue;
            const std::string text = packedText(bytes, piece);
            EXPECT_EQ(text.size() % 4, 0u);
            EXPECT_EQ(testing::inflated(testing::unbase64(text)), bytes)
                << length << " bytes in pieces of " << piece;
        }
    }
    EXPECT_EQ(base64("a"), "YQ==");
    EXPECT_EQ(base64("ab"), "YWI=");
    EXPECT_EQ(base64("abc"), "YWJj");
}

// The column's JSON object, as the report writes it, read back.
Values numberColumnRoundTrip(const Values& values, std::string& fields) {
    SpilledColumn column(SpilledColumn::Width::Number);
    for (const auto& v : values) column.append(v);
    StringOutput out;
    EXPECT_TRUE(writeNumberColumn(out, column).ok());
    fields = out.text;
    return testing::columnValues("{\"name\":\"c\"," + fields + "}", 0);
}

TEST(PackedColumn, NumbersComeBackExactlyInEachForm) {
    struct Case {
        const char* what;
        Values values;
        const char* form;  // the field that carries the rows
    };
    Values many, counter, tooMany;
    for (int i = 0; i < 300; ++i) many.emplace_back(i * 0.1);
    for (int i = 0; i < 70000; ++i)
        counter.emplace_back((100025 + i * 7) / 100.0);  // as read from "1000.25"
    for (int i = 0; i < 70000; ++i) tooMany.emplace_back(i / 3.0);
    Values counterWithNone = counter;
    counterWithNone[5] = std::nullopt;
    const Case cases[] = {
        {"decimals binary cannot hold, none, -0",
         {14.123, 0.1, std::nullopt, 1e-7, -3.5, 123456.78, 14.123, -0.0, 0.30000000000000004},
         "\"w\":1,"},
        {"nothing", {}, "\"w\":1,"},
        {"more than a byte's worth of values", many, "\"w\":2,"},
        {"a counter with more than two bytes' worth", counter, "\"scaled\":2,"},
        {"a counter with a row of none", counterWithNone, "\"f64\":"},
        {"more than two bytes' worth, no decimals", tooMany, "\"f64\":"},
    };
    for (const Case& c : cases) {
        std::string fields;
        const Values back = numberColumnRoundTrip(c.values, fields);
        EXPECT_EQ(back, c.values) << c.what;
        EXPECT_NE(fields.find(c.form), std::string::npos) << c.what << ": " << fields.substr(0, 80);
    }
}

TEST(PackedColumn, TimesInHundredthsOrAsTheyAre) {
    for (const bool inHundredths : {true, false}) {
        const std::vector<double> times = inHundredths
                                              ? std::vector<double>{0.07, 0.15, 40.1, 86400.99}
                                              : std::vector<double>{0.123, 0.2, 1e6 + 1.0 / 3};
        SpilledColumn column(SpilledColumn::Width::Number);
        for (const double t : times) column.append(t);
        StringOutput out;
        out.write("\"x\":{");
        ASSERT_TRUE(writeTimeColumn(out, column, inHundredths).ok());
        out.write("}");
        EXPECT_EQ(out.text.find("hundredths") != std::string::npos, inHundredths);
        EXPECT_EQ(testing::timeValues(out.text), times);
    }
}

TEST(ByteFunctionFinder, FindsTheValuesThatFollowOneByteOverTheWholeDrive) {
    // Three raw bytes; value 0 is twice byte 1, value 1 the sum of bytes 0 and
    // 2, value 2 never changes, value 3 follows byte 2 until the last row.
    ByteFunctionFinder finder;
    const std::uint8_t rows[][3] = {{1, 10, 5}, {2, 10, 6}, {1, 20, 6}, {3, 30, 5}, {2, 20, 5}};
    for (std::size_t r = 0; r < std::size(rows); ++r) {
        const auto* raw = rows[r];
        const bool last = r + 1 == std::size(rows);
        const double values[] = {2.0 * raw[1], static_cast<double>(raw[0] + raw[2]), 7.5,
                                 last ? 99 : raw[2] / 2.0};
        finder.add(raw, 3, values, 4);
    }
    const auto twice = finder.functionOf(0);
    ASSERT_TRUE(twice.has_value());
    EXPECT_EQ(twice->rawByte, 1u);
    EXPECT_EQ(twice->valueOf[10], 20.0);
    EXPECT_EQ(twice->valueOf[30], 60.0);
    EXPECT_FALSE(twice->valueOf[11].has_value());
    EXPECT_FALSE(finder.functionOf(1).has_value());
    ASSERT_TRUE(finder.functionOf(2).has_value());
    EXPECT_FALSE(finder.functionOf(3).has_value());
    EXPECT_FALSE(finder.functionOf(4).has_value());
    // As the page reads it: column 1 through the table.
    const std::string fields = byteFunctionFields(*twice, 1);
    EXPECT_TRUE(fields.starts_with("\"of\":1,\"map\":[null,")) << fields.substr(0, 40);
}

// Rows found in pieces and merged in order find what the rows one by one
// find, wherever the pieces end: a byte whose value differs between two
// pieces is out, each piece's table adds to the whole's, 0 and -0 are one
// value, and the first value a byte had stays its table's.
TEST(ByteFunctionFinder, PiecesMergedFindWhatTheRowsOneByOneFind) {
    constexpr std::size_t kRows = 8, kBytes = 2, kValues = 4;
    const std::uint8_t raw[kRows][kBytes] = {{1, 7}, {2, 7}, {1, 8}, {3, 9},
                                             {2, 7}, {4, 8}, {1, 9}, {3, 7}};
    double values[kRows][kValues];
    for (std::size_t r = 0; r < kRows; ++r) {
        values[r][0] = raw[r][0] * 0.5;                    // follows byte 0 throughout
        values[r][1] = r < 5 ? raw[r][1] : raw[r][1] + 1;  // byte 1, until row 5
        values[r][2] = raw[r][0] == 1 && r == 6 ? -0.0 : (raw[r][0] == 1 ? 0.0 : 5);  // 0 and -0
        values[r][3] = static_cast<double>(r);                                        // none
    }
    ByteFunctionFinder whole;
    for (std::size_t r = 0; r < kRows; ++r) whole.add(raw[r], kBytes, values[r], kValues);
    // Every way of cutting the rows into pieces: bit k of `cuts` ends a piece after row k.
    for (unsigned cuts = 0; cuts < 1U << (kRows - 1); ++cuts) {
        ByteFunctionFinder merged;
        for (std::size_t from = 0; from < kRows;) {
            std::size_t to = from + 1;
            while (to < kRows && (cuts >> (to - 1) & 1U) == 0) ++to;
            ByteFunctionFinder piece = merged.forLaterRows();
            piece.addRows(raw[from], kBytes, values[from], kValues, to - from);
            merged.merge(piece);
            from = to;
        }
        for (std::size_t v = 0; v <= kValues; ++v) {
            const auto want = whole.functionOf(v), got = merged.functionOf(v);
            ASSERT_EQ(got.has_value(), want.has_value()) << "value " << v << ", cuts " << cuts;
            if (!want) continue;
            EXPECT_EQ(got->rawByte, want->rawByte) << "value " << v << ", cuts " << cuts;
            for (std::size_t x = 0; x < 256; ++x) {
                ASSERT_EQ(got->valueOf[x], want->valueOf[x]) << v << " " << x << " " << cuts;
                if (want->valueOf[x]) {
                    EXPECT_EQ(std::signbit(*got->valueOf[x]), std::signbit(*want->valueOf[x]));
                }
            }
        }
    }
    EXPECT_TRUE(whole.functionOf(0).has_value());
    EXPECT_FALSE(whole.functionOf(1).has_value());
    EXPECT_TRUE(whole.functionOf(2).has_value());
    EXPECT_FALSE(whole.functionOf(3).has_value());
}

}  // namespace
}  // namespace ecm::ecmlog
