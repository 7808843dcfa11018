// A column kept in a temporary file while a long drive is read: the values
// come back in order, with their gaps, whether they stayed in the buffer or
// went to the file, appended one by one or gathered in pieces; and text kept
// for later, in memory or in its file.
#include "report/spilled_column.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "report/spilled_text.h"

namespace ecm::ecmlog {
namespace {

using Cell = SpilledColumn::Cell;

std::vector<Cell> readBack(SpilledColumn& column) {
    std::vector<Cell> values;
    const Status read = column.forEach([&values](const Cell& v) { values.push_back(v); });
    EXPECT_TRUE(read.ok()) << read.problem();
    return values;
}

TEST(SpilledColumn, GivesBackEveryValueInOrder) {
    struct Case {
        const char* what;
        SpilledColumn::Width width;
        std::vector<Cell> values;
    };
    // Past the buffer: a file holds most of it.
    std::vector<Cell> many;
    for (int i = 0; i < 50'000; ++i) many.push_back(i % 3 == 0 ? Cell{} : Cell{i * 0.125 - 7});
    std::vector<Cell> manyBytes;
    for (int i = 0; i < 50'000; ++i) manyBytes.push_back(Cell{static_cast<double>(i / 1000 % 256)});
    const std::vector<Case> cases = {
        {"nothing", SpilledColumn::Width::Number, {}},
        {"numbers with gaps", SpilledColumn::Width::Number, {1.5, 1.5, Cell{}, Cell{}, -2, 1.5}},
        {"bytes, 255 among them", SpilledColumn::Width::Byte, {0, 255, 255, 2, 1}},
        {"bits with gaps", SpilledColumn::Width::Bit, {0, 1, Cell{}, 1, 1}},
        {"numbers past the buffer", SpilledColumn::Width::Number, many},
        {"bytes past the buffer", SpilledColumn::Width::Byte, manyBytes},
    };
    for (const Case& c : cases) {
        SpilledColumn column(c.width);
        for (const Cell& v : c.values) column.append(v);
        EXPECT_EQ(column.size(), c.values.size()) << c.what;
        EXPECT_EQ(readBack(column), c.values) << c.what;
        // Gathered in pieces smaller and larger than the buffer, and appended.
        for (const std::size_t piece : {std::size_t{1}, std::size_t{999}, std::size_t{30'000}}) {
            SpilledColumn gathered(c.width);
            for (std::size_t at = 0; at < c.values.size(); at += piece) {
                SpilledColumn::Gathered values(c.width);
                for (std::size_t v = at; v < std::min(at + piece, c.values.size()); ++v)
                    values.append(c.values[v]);
                gathered.append(values);
            }
            EXPECT_EQ(gathered.size(), c.values.size()) << c.what << ", pieces of " << piece;
            EXPECT_EQ(readBack(gathered), c.values) << c.what << ", pieces of " << piece;
        }
    }
}

TEST(SpilledText, GivesBackAllOfItInOrder) {
    for (const std::size_t length : {std::size_t{0}, std::size_t{10}, std::size_t{200'000}}) {
        std::string text;
        for (std::size_t i = 0; i < length; ++i) text += static_cast<char>('a' + i % 26);
        SpilledText kept;
        for (std::size_t at = 0; at < text.size(); at += 777) kept.write(text.substr(at, 777));
        StringOutput out;
        ASSERT_TRUE(kept.copyTo(out).ok()) << length;
        EXPECT_EQ(out.text, text) << length;
    }
}

}  // namespace
}  // namespace ecm::ecmlog
