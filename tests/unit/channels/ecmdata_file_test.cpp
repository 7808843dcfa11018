// The definition file shipped with the program reads cleanly and names the
// bytes the derived values and flag bytes use.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "channels/definition_file.h"

namespace ecm {
namespace {

std::string sourceDir() {
    if (const char* dir = std::getenv("ECM_SOURCE_DIR")) return dir;
    const std::string here = __FILE__;  // .../tests/unit/channels/ecmdata_file_test.cpp
    return here.substr(0, here.rfind("/tests/unit/channels/"));
}

std::string readShippedFile() {
    std::ifstream in(sourceDir() + "/data/ecmdata.csv", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class ShippedDefinitions : public ::testing::Test {
  protected:
    void SetUp() override {
        content = readShippedFile();
        ASSERT_FALSE(content.empty()) << "data/ecmdata.csv not found under " << sourceDir();
        error = parseChannelDefinitions(content, "ecmdata.csv", channels, flags);
        ASSERT_FALSE(error.failed) << error.message;
    }
    std::string content;
    ChannelTable channels;
    FlagBitTable flags;
    DefinitionError error;
};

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
        // Bytes without a known meaning keep plain names.
        {16, "Byte16", "Byte 16"},
        {63, "Byte63", "Byte 63"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(channels[c.channel].logHeading, c.logHeading) << c.channel;
        EXPECT_EQ(channels[c.channel].displayLabel, c.displayLabel) << c.channel;
    }
}

TEST_F(ShippedDefinitions, EveryRawChannelNamedOnceWithinScreenWidths) {
    for (int n = 1; n <= kRawChannels; ++n) {
        EXPECT_FALSE(channels[n].logHeading.empty()) << n;
        EXPECT_EQ(channels[n].logHeading.find(','), std::string::npos) << n;
        EXPECT_LE(channels[n].displayLabel.size(), 22u) << n;
        EXPECT_FALSE(channels[n].displayLabel.empty()) << n;
    }
    // One record or group per line: 63 + 16 lines.
    EXPECT_EQ(std::count(content.begin(), content.end(), '\n'), 79);
}

TEST_F(ShippedDefinitions, FlagBytesSitOnChannelsTheDerivedValuesLeaveAlone) {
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
            EXPECT_LE(flags[i].bitName[k].size(), 17u) << i << " " << k;
        }
    }
    EXPECT_EQ(sources.size(), 16u);
    EXPECT_EQ(flags[1].sourceChannel, 3);
    EXPECT_EQ(flags[1].bitName[1], "Malf1 bit 1");
}

}  // namespace
}  // namespace ecm
