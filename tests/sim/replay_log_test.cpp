/*
 * Exercises parseReplayLog on log text assembled in memory, so no files are needed. Small builders
 * make a preamble, a heading and data rows, and packetFrom computes the bytes a row should decode
 * to by the same formula the row builder uses. Each test joins these pieces, often damaging one by
 * a text replacement, then checks the packets and warnings of an accepted log or the problem text
 * of a refused one. The last test applies seeded random edits and checks only properties that hold
 * for every outcome.
 */
#include "replay_log.h"

#include <gtest/gtest.h>

#include <string>

namespace ecm::sim {
namespace {

const std::string kPreamble = "Date:12-22-2026 Time:04:42:38\r\n";

// Commas go only between copies, so callers add the separators around the group themselves; a
// count of 0 gives an empty string.
std::string fields(std::size_t count, const std::string& text) {
    std::string line;
    for (std::size_t i = 0; i < count; ++i) line += (i ? "," : "") + text;
    return line;
}

std::string heading() {
    return "Elapsed(s)," + fields(63, "RAW") + "," + fields(128, "BIT") + "," +
           fields(kDerivedValues, "DER") + "\r\n";
}

// A row as ecmlink writes it: raw byte k is `first + k`.
std::string row(int first) {
    std::string line = "11.75";
    // The spaces around each number make the reader trim its fields, and give the damage tests a
    // unique pattern such as " 51 " to search for. Values wrap at 256: with first = 200, k = 56
    // gives 0.
    for (int k = 0; k < 63; ++k) line += ", " + std::to_string((first + k) % 256) + " ";
    // One derived value fewer is repeated here because the closing 65535 is the last of them,
    // which keeps the row at the heading's field count.
    line += "," + fields(128, " 0 ") + "," + fields(kDerivedValues - 1, "95.5") + ",65535\r\n";
    return line;
}

DataBytes packetFrom(int first) {
    DataBytes p{};
    for (int k = 0; k < 63; ++k)
        p[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>((first + k) % 256);
    return p;
}

TEST(ReplayLog, ReadsRowsAcrossBlocks) {
    const std::string text = kPreamble + heading() + row(0) + row(100) + "\r\n" + row(200) + "\r\n";
    const Result<ReplayLog> parsed = parseReplayLog(text);
    ASSERT_TRUE(parsed) << parsed.problem();
    const ReplayLog& log = *parsed;
    ASSERT_EQ(log.packets.size(), 3u);
    EXPECT_EQ(log.packets[0], packetFrom(0));
    EXPECT_EQ(log.packets[1], packetFrom(100));
    EXPECT_EQ(log.packets[2], packetFrom(200));  // 255 wraps to 0 inside the row
    EXPECT_TRUE(log.warnings.empty());
}

TEST(ReplayLog, TakesBareLineFeedsAndNoFinalLineEnd) {
    std::string text = kPreamble + heading() + row(5) + row(6);
    std::erase(text, '\r');
    text.pop_back();  // no line end after the last row
    const Result<ReplayLog> parsed = parseReplayLog(text);
    ASSERT_TRUE(parsed) << parsed.problem();
    const ReplayLog& log = *parsed;
    ASSERT_EQ(log.packets.size(), 2u);
    EXPECT_EQ(log.packets[1], packetFrom(6));
}

TEST(ReplayLog, HeadingWithCommasInsideNamesIsAccepted) {
    // A definition-file heading "A,B" adds a field to the heading row only.
    std::string head = heading();
    // Only the first RAW changes, leaving the heading one field longer than the row below it.
    head.replace(head.find("RAW"), 3, "Coolant,Raw");
    const Result<ReplayLog> parsed = parseReplayLog(kPreamble + head + row(1));
    EXPECT_TRUE(parsed) << parsed.problem();
}

TEST(ReplayLog, SkipsDamagedRowsWithAWarningNamingTheLine) {
    std::string badValue = row(50);
    // Elapsed time is field 1 and raw byte 50 is field 2, so 51 sits in field 3, the number the
    // warning must name. 999 is a number but does not fit a byte.
    badValue.replace(badValue.find(" 51 "), 4, " 999 ");
    std::string notNumber = row(60);
    notNumber.replace(notNumber.find(" 61 "), 4, " x1 ");
    std::string missingField = row(70);
    // Cutting from the last comma also removes the line end, so it is put back next; otherwise the
    // following row would run on into this one.
    missingField.erase(missingField.rfind(','));
    missingField += "\r\n";
    const std::string shortRow = "1.5," + fields(kDerivedValues, "3") + "\r\n";
    const std::string text =
        kPreamble + heading() + row(1) + badValue + notNumber + missingField + shortRow + row(2);
    const Result<ReplayLog> parsed = parseReplayLog(text);
    ASSERT_TRUE(parsed) << parsed.problem();
    const ReplayLog& log = *parsed;
    // The good rows on either side of the damage both survive, so one bad row does not stop the
    // reading.
    ASSERT_EQ(log.packets.size(), 2u);
    EXPECT_EQ(log.packets[1], packetFrom(2));
    ASSERT_EQ(log.warnings.size(), 4u);
    EXPECT_NE(log.warnings[0].find("line 4"), std::string::npos) << log.warnings[0];
    EXPECT_NE(log.warnings[0].find("field 3"), std::string::npos) << log.warnings[0];
    EXPECT_NE(log.warnings[1].find("line 5"), std::string::npos) << log.warnings[1];
    EXPECT_NE(log.warnings[2].find(std::to_string(kFullRowFields - 1) + " fields"),
              std::string::npos)
        << log.warnings[2];
    EXPECT_NE(log.warnings[3].find(std::to_string(kShortRowFields) + " fields"), std::string::npos)
        << log.warnings[3];
}

TEST(ReplayLog, RefusesFilesItCannotReplay) {
    const std::string shortHeading = "Elapsed(s)," + fields(kDerivedValues, "DER") + "\r\n";
    const std::string shortRow = "1.5," + fields(kDerivedValues, "3") + "\r\n";
    std::string corrupt = row(3);
    corrupt.replace(corrupt.find(" 3 "), 3, " -3 ");
    struct Case {
        const char* what;
        std::string text;
        const char* reasonHas;
    };
    const Case cases[] = {
        {"empty file", "", "Date:"},
        {"no preamble", heading() + row(1), "Date:"},
        {"preamble only", kPreamble, "heading"},
        {"short-layout log", kPreamble + shortHeading + shortRow + shortRow, "raw-byte columns"},
        {"short-layout rows under a full heading", kPreamble + heading() + shortRow,
         "raw-byte columns"},
        {"heading of another file", kPreamble + "a,b,c\r\n" + row(1), "heading"},
        {"heading, no rows", kPreamble + heading() + "\r\n\r\n", "no usable"},
        {"only damaged rows", kPreamble + heading() + corrupt, "no usable"},
    };
    for (const Case& c : cases) {
        const Result<ReplayLog> parsed = parseReplayLog(c.text);
        EXPECT_FALSE(parsed) << c.what;
        EXPECT_NE(parsed.problem().find(c.reasonHas), std::string::npos)
            << c.what << ": " << parsed.problem();
    }
}

TEST(ReplayLog, MutatedLogsNeverBreakTheReader) {
    // A small deterministic fuzz: every result is either a refusal with a
    // reason or packets of 63 bytes; run under the sanitizers, any overrun shows.
    const std::string base = kPreamble + heading() + row(9) + "\r\n" + row(10);
    std::uint64_t state = 12345;
    const auto next = [&state] {
        // Unsigned overflow wraps, so the fixed seed gives the same edits on every run. The shift
        // keeps the high bits, as the low bits of such a generator repeat after short periods.
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::size_t>(state >> 33);
    };
    // A brace list rather than a string literal, so sizeof counts exactly the nine listed
    // characters, the NUL among them.
    const char alphabet[] = {',', '\r', '\n', ' ', '9', '-', '.', 'x', '\0'};
    for (int round = 0; round < 300; ++round) {
        std::string text = base;
        for (int edits = 1 + static_cast<int>(next() % 8); edits > 0; --edits) {
            // The size is read afresh for each edit, so the index stays valid after erasures.
            // Eight edits remove at most 160 characters, far fewer than the base holds, so the
            // modulus is never zero.
            const std::size_t at = next() % text.size();
            switch (next() % 3) {
                case 0:
                    text[at] = alphabet[next() % sizeof alphabet];
                    break;
                case 1:
                    // A count running past the end is cut off there by std::string::erase.
                    text.erase(at, 1 + next() % 20);
                    break;
                default:
                    text.insert(at, 1, alphabet[next() % sizeof alphabet]);
                    break;
            }
        }
        const Result<ReplayLog> parsed = parseReplayLog(text);
        if (parsed) {
            EXPECT_FALSE(parsed->packets.empty());
            // An edit adds at most one comma, so eight edits cannot supply the fields of a third
            // full row.
            EXPECT_LE(parsed->packets.size(), 2u);
        } else {
            EXPECT_FALSE(parsed.problem().empty());
        }
    }
}

}  // namespace
}  // namespace ecm::sim
