// ecmlink's row writer (log/log_rows.h) against ecmlog's reader, column by
// column in both layouts: every field the program writes must come back
// under its own heading with its own value, so a layout that one side counts
// differently from the other fails here rather than on a driver's log.
#include <gtest/gtest.h>

#include <string>

#include "channels/derived_values.h"
#include "log/log_rows.h"
#include "read/drive_log.h"

namespace ecm::ecmlog {
namespace {

// Bit b (0-127) of the flag bytes is set every third bit: a shift of a column
// or a bit order reversed within a byte both move a set bit.
bool bitSet(int b) {
    return b % 3 == 0;
}

// Tables where every column is told apart: raw byte n is headed "B<n>" and
// holds 100 + n; bit k of flag byte i is headed "F<i>b<k>"; derived channel n
// holds n + 0.25 under the program's own label.
struct Tables {
    ChannelTable channels;
    FlagBitTable flags;
    Tables() {
        computeDerivedValues(channels);
        for (int n = 1; n <= kRawChannels; ++n) {
            channels[n].logHeading = "B" + std::to_string(n);
            channels[n].value = 100 + n;
        }
        for (int i = 1; i <= kFlagBytes; ++i) {
            for (int k = 1; k <= 8; ++k) {
                flags[i].bitName[k] = "F" + std::to_string(i) + "b" + std::to_string(k);
                flags[i].bitValue[k] = bitSet(8 * (i - 1) + k - 1) ? 1 : 0;
            }
        }
        for (int n = kFirstDerived; n <= kLastDerived; ++n) channels[n].value = n + 0.25;
    }
};

// The log of two rows the program's writer makes of `t`.
std::string writtenLog(const Tables& t, LogColumns columns) {
    return logPreamble("2026-05-01", "10:00:00") + logHeadingRow(t.channels, t.flags, columns) +
           logDataRow(t.channels, t.flags, 12.5f, columns) +
           logDataRow(t.channels, t.flags, 12.75f, columns);
}

TEST(LogLayout, EveryWrittenColumnReadsBackUnderItsHeadingWithItsValue) {
    const Tables t;
    for (const bool rawAndFlags : {true, false}) {
        SCOPED_TRACE(rawAndFlags ? "full layout" : "short layout");
        DriveLog log;
        Result<DriveLog> parsed = readDriveLog("ECMLOG.CSV", writtenLog(t, {rawAndFlags}));
        ASSERT_TRUE(parsed.ok()) << parsed.problem();
        log = std::move(*parsed);
        ASSERT_EQ(log.hasRawAndFlagColumns, rawAndFlags);
        EXPECT_TRUE(log.warnings.empty()) << log.warnings.front();
        ASSERT_EQ(log.rows.size(), 2u);
        ASSERT_EQ(splitFields(log.rows[0].text).size(), log.fieldCount());
        ASSERT_EQ(log.names.size(), log.fieldCount());
        const DriveLog::Row& row = log.rows[0];

        EXPECT_EQ(log.names[0], "Elapsed(s)");
        EXPECT_EQ(row.elapsed, 12.5);
        EXPECT_EQ(log.rows[1].elapsed, 12.75);
        if (rawAndFlags) {
            for (int n = 1; n <= kRawChannels; ++n) {
                EXPECT_EQ(log.names[kFirstRawField + static_cast<std::size_t>(n - 1)],
                          t.channels[n].logHeading);
                EXPECT_EQ(row.raw[static_cast<std::size_t>(n - 1)], 100 + n) << "byte " << n;
            }
            for (int b = 0; b < kFlagBits; ++b) {
                const FlagByte& flag = t.flags[b / 8 + 1];
                EXPECT_EQ(log.names[kFirstBitField + static_cast<std::size_t>(b)],
                          flag.bitName[b % 8 + 1]);
                EXPECT_EQ(bitOf(row.loggedBits, b), bitSet(b)) << flag.bitName[b % 8 + 1];
            }
        }
        for (int n = kFirstDerived; n <= kLastDerived; ++n) {
            EXPECT_EQ(log.names[log.derivedField(n)], trimBlanks(t.channels[n].displayLabel));
            EXPECT_EQ(row.value(n), n + 0.25) << "channel " << n;
        }
    }
}

}  // namespace
}  // namespace ecm::ecmlog
