// Mutated copies of a valid definition file: each must either read or be
// refused with a message, never crash or overrun (run under the sanitizers),
// and a refusal must leave the tables as they were.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "channels/definition_file.h"
#include "definition_samples.h"

namespace ecm {
namespace {

// One random edit: a changed byte, a cut, an inserted separator, quote, NUL or
// line end, a dropped or repeated stretch.
void mutate(std::string& s, std::mt19937& rng) {
    const auto pick = [&rng](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n)(rng);
    };
    const std::size_t at = pick(s.size());
    static const std::string kInserts[] = {",", "\"",   std::string(1, '\0'), "\r", "\n", "\r\n",
                                           " ", "\"\"", "\xEF\xBB\xBF",       "-",  "."};
    switch (pick(5)) {
        case 0:
            if (!s.empty()) s[at % s.size()] = static_cast<char>(pick(255));
            break;
        case 1:
            s.resize(at);
            break;
        case 2:
            s.insert(at, kInserts[pick(std::size(kInserts) - 1)]);
            break;
        case 3:
            s.erase(at, pick(20));
            break;
        case 4:
            s.insert(at, s.substr(pick(s.size()), pick(40)));
            break;
        default:
            if (!s.empty()) s[at % s.size()] ^= static_cast<char>(1 << pick(7));
            break;
    }
}

// What a successful read promises: short texts without NUL or line ends, and
// sources within the table.
void expectReadableTables(const ChannelTable& channels, const FlagBitTable& flags) {
    const auto plain = [](const std::string& t) {
        if (t.size() > 255) return false;
        for (char c : t) {
            if (c == '\0' || c == '\r' || c == '\n') return false;
        }
        return true;
    };
    for (int n = 0; n <= kLastChannel; ++n) {
        EXPECT_TRUE(plain(channels[n].logHeading) && plain(channels[n].displayLabel)) << n;
    }
    for (int i = 1; i <= kFlagBytes; ++i) {
        EXPECT_GE(flags[i].sourceChannel, 0);
        EXPECT_LE(flags[i].sourceChannel, kLastChannel);
        for (int k = 1; k <= 8; ++k) EXPECT_TRUE(plain(flags[i].bitName[k])) << i << " " << k;
    }
}

TEST(DefinitionFileFuzz, MutatedFilesReadOrFailCleanly) {
    const std::string valid = test::oneRecordPerLine(test::sampleFields(), "\r\n");
    std::mt19937 rng(20240611);
    int read = 0;
    int refused = 0;
    for (int round = 0; round < 4000; ++round) {
        std::string content = valid;
        const int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits; ++e) mutate(content, rng);

        ChannelTable channels;
        FlagBitTable flags;
        test::markTables(channels, flags);
        const ChannelTable channelsBefore = channels;
        const FlagBitTable flagsBefore = flags;
        const Status parsed = parseChannelDefinitions(content, "fuzz.csv", channels, flags);
        if (!parsed) {
            ++refused;
            ASSERT_EQ(parsed.problem().rfind("fuzz.csv, line ", 0), 0u) << parsed.problem();
            ASSERT_TRUE(test::sameTables(channels, flags, channelsBefore, flagsBefore))
                << "round " << round;
        } else {
            ++read;
            ASSERT_TRUE(parsed.problem().empty());
            expectReadableTables(channels, flags);
        }
    }
    // The mutations reach both outcomes, so both checks above really ran.
    EXPECT_GT(read, 100);
    EXPECT_GT(refused, 100);
}

}  // namespace
}  // namespace ecm
