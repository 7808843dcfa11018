// The definition file shipped with the program reads cleanly and names the
// bytes the derived values and flag bytes use.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "channels/definition_file.h"

namespace ecm {
namespace {

// ECM_SOURCE_DIR wins when it is set. Otherwise the root is cut out of this file's own path as the
// compiler recorded it. If that path lacks the test directory, rfind gives npos and the whole path
// comes back, so the open fails and SetUp reports the directory tried.
std::string sourceDir() {
    if (const char* dir = std::getenv("ECM_SOURCE_DIR")) return dir;
    const std::string here = __FILE__;  // .../tests/unit/channels/ecmdata_file_test.cpp
    return here.substr(0, here.rfind("/tests/unit/channels/"));
}

// Binary mode keeps each CR LF as it is on disk, which the line-ending counts rely on. A file that
// can't be opened yields an empty string, not an exception.
std::string readShippedFile() {
    std::ifstream in(sourceDir() + "/data/ecmdata.csv", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each test reads and parses the file afresh. The raw text is kept beside the parsed tables
// because line endings can be checked only there. A failed ASSERT in SetUp keeps the test body
// from running, so the tests may take the tables as filled.
class ShippedDefinitions : public ::testing::Test {
  protected:
    void SetUp() override {
        content = readShippedFile();
        // Checked before parsing, so that a missing file is reported as missing and not as a parse
        // problem.
        ASSERT_FALSE(content.empty()) << "data/ecmdata.csv not found under " << sourceDir();
        parsed = parseChannelDefinitions(content, "ecmdata.csv", channels, flags);
        ASSERT_TRUE(parsed.ok()) << parsed.problem();
    }
    std::string content;
    ChannelTable channels;
    FlagBitTable flags;
    Status parsed;
};

// Both texts are compared exactly, so rewording one of these channels in the data file means
// changing this table too.
TEST_F(ShippedDefinitions, NamesTheBytesTheDerivedValuesUse) {
    struct Case {
        int channel;
        const char* logHeading;
        const char* displayLabel;
    };
    const Case cases[] = {
        {1, "PromIdHi", "PROM ID high byte"},
        {8, "Coolant", "Coolant temp raw"},
        {11, "EngineSpeed", "Engine speed /25 RPM"},
        {20, "FuelCorrCoarse", "Coarse fuel correction"},
        {48, "AirFuel", "Air/fuel ratio raw"},
        {53, "RunTimeLo", "Running time low"},
        // Bytes the simulator's engine model knows beside the derived values.
        {16, "IdleAirPos", "Idle air control pos"},
        {54, "Gear", "Gear"},
        {58, "ThrottleVolts", "Throttle sensor V raw"},
        // A byte with no known meaning says so.
        {63, "Unknown63", "Byte 63 unknown"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(channels[c.channel].logHeading, c.logHeading) << c.channel;
        EXPECT_EQ(channels[c.channel].displayLabel, c.displayLabel) << c.channel;
    }
}

TEST_F(ShippedDefinitions, EveryRawChannelNamedOnceWithinScreenWidths) {
    for (int n = 1; n <= kRawChannels; ++n) {
        EXPECT_FALSE(channels[n].logHeading.empty()) << n;
        // The log separates its columns with commas, so a comma inside a heading would shift every
        // column after it.
        EXPECT_EQ(channels[n].logHeading.find(','), std::string::npos) << n;
        EXPECT_LE(channels[n].displayLabel.size(), 22u) << n;
        EXPECT_FALSE(channels[n].displayLabel.empty()) << n;
    }
    // One record or group per line, 63 + 16 lines, each ended by CR LF like
    // every text file the program writes.
    EXPECT_EQ(std::count(content.begin(), content.end(), '\n'), 79);
    // With 79 line feeds, 79 carriage returns and 79 pairs of the two, no lone CR or LF can be
    // left. The search steps on by 2 to pass the pair just counted.
    std::size_t crlf = 0;
    for (std::size_t at = content.find("\r\n"); at != std::string::npos;
         at = content.find("\r\n", at + 2))
        ++crlf;
    EXPECT_EQ(crlf, 79u);
    EXPECT_EQ(std::count(content.begin(), content.end(), '\r'), 79);
    EXPECT_TRUE(content.ends_with("\r\n"));
}

TEST_F(ShippedDefinitions, NoPlaceholderNamesAndEveryUnknownBitSaysWhichItIs) {
    // regex_match must cover the whole text, so "Byte 63" and "Byte63" are refused while "Byte 63
    // unknown" passes.
    const std::regex placeholderLabel("Byte ?[0-9]+");
    for (int n = 1; n <= kRawChannels; ++n) {
        EXPECT_FALSE(std::regex_match(channels[n].logHeading, placeholderLabel)) << n;
        EXPECT_FALSE(std::regex_match(channels[n].displayLabel, placeholderLabel)) << n;
    }
    // A bit is named by its meaning, or "unknown"/"unused" with its byte and
    // bit, so every log column heading is different.
    const std::regex generic(".* bit [1-8]");
    // Group 2 is the channel and group 3 the bit. "unused byte21 b8" therefore has to stand at bit
    // 8 of the flag byte whose source is channel 21.
    const std::regex unnamed("(unknown|unused) byte([0-9]+) b([1-8])");
    std::set<std::string> names;
    for (int i = 1; i <= kFlagBytes; ++i) {
        for (int k = 1; k <= 8; ++k) {
            const std::string& name = flags[i].bitName[k];
            EXPECT_FALSE(std::regex_match(name, generic)) << name;
            std::smatch parts;
            if (std::regex_match(name, parts, unnamed)) {
                // The cast to int makes the text "21"; to_string on a floating value would give
                // "21.000000" and never match.
                EXPECT_EQ(parts[2], std::to_string(static_cast<int>(flags[i].sourceChannel)))
                    << name;
                EXPECT_EQ(parts[3], std::to_string(k)) << name;
            }
            names.insert(name);
        }
    }
    // 16 flag bytes of 8 bits make 128 names. A repeated name collapses in the set and leaves
    // fewer.
    EXPECT_EQ(names.size(), 128u);
}

TEST_F(ShippedDefinitions, TheEngineStatusBitsCarryTheSimulatorsMeanings) {
    struct Case {
        int source;
        std::array<const char*, 8> bits;  // least significant first
    };
    const Case cases[] = {
        {9,
         {"Closed loop", "Rich", "Idle", "Fuel cut", "Power enrichment", "A/C request",
          "Cooling fan", "Engine running"}},
        {21,
         {"Converter clutch", "Park/neutral", "4th gear", "3rd gear", "EGR", "Canister purge",
          "Fuel learning", "unused byte21 b8"}},
        {22,
         {"CL temp reached", "O2 rich", "A/C clutch", "2nd gear or above", "Above 1500 rpm",
          "Vehicle moving", "unknown byte22 b7", "unknown byte22 b8"}},
    };
    for (const Case& c : cases) {
        // Looked up by source channel, not by position, so the flag bytes may be reordered in the
        // file without breaking this test.
        const FlagByte* found = nullptr;
        for (int i = 1; i <= kFlagBytes; ++i)
            if (flags[i].sourceChannel == c.source) found = &flags[i];
        // Has to be fatal: the loop below reads through the pointer.
        ASSERT_NE(found, nullptr) << "no flag byte on channel " << c.source;
        for (int k = 1; k <= 8; ++k)
            EXPECT_EQ(found->bitName[k], c.bits[k - 1]) << c.source << " " << k;
    }
}

TEST_F(ShippedDefinitions, FlagBytesSitOnChannelsTheDerivedValuesLeaveAlone) {
    // Kept by hand: a derived value that starts to read another raw channel needs that channel
    // added here, or a clash with a flag byte goes unnoticed.
    const std::set<int> derivedInputs = {1,  2,  8,  10, 11, 12, 13, 14, 15, 17,
                                         19, 20, 25, 29, 30, 34, 36, 37, 39, 40,
                                         41, 42, 45, 46, 48, 49, 50, 51, 52, 53};
    std::set<int> sources;
    for (int i = 1; i <= kFlagBytes; ++i) {
        const int source = static_cast<int>(flags[i].sourceChannel);
        EXPECT_EQ(derivedInputs.count(source), 0u) << "flag byte " << i;
        EXPECT_TRUE(source >= 1 && source <= kRawChannels) << "flag byte " << i;
        sources.insert(source);
        for (int k = 1; k <= 8; ++k) {
            EXPECT_FALSE(flags[i].bitName[k].empty()) << i << " " << k;
            // "2nd gear or above" and "unknown byte22 b7" are both exactly 17 characters, so the
            // limit has no slack.
            EXPECT_LE(flags[i].bitName[k].size(), 17u) << i << " " << k;
        }
    }
    // Fewer than 16 would mean that two flag bytes share a channel.
    EXPECT_EQ(sources.size(), 16u);
    EXPECT_EQ(flags[1].sourceChannel, 3);
    EXPECT_EQ(flags[1].bitName[1], "unknown byte3 b1");
}

}  // namespace
}  // namespace ecm
