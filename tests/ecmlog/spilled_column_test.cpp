// A column kept in a temporary file while a long drive is read: the values
// come back in order, with their gaps, whether they stayed in the buffer or
// went to the file.
#include "report/spilled_column.h"

#include <gtest/gtest.h>

#include <vector>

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
    }
}

}  // namespace
}  // namespace ecm::ecmlog
