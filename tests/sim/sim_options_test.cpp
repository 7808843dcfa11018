#include "sim_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ecm::sim {
namespace {

OptionsOutcome parse(std::vector<std::string_view> args, SimOptions& options, std::string& error) {
    return parseOptions(args, options, error);
}

const std::string kHex126(126, 'a');

TEST(SimOptions, DefaultsServeAPacedPtyWithTheDriveScenario) {
    SimOptions o;
    std::string error;
    ASSERT_EQ(parse({}, o, error), OptionsOutcome::Run);
    EXPECT_TRUE(o.echo);
    EXPECT_FALSE(o.fast);
    EXPECT_EQ(o.latencyMs, 0);
    EXPECT_EQ(o.scenario, Scenario::Drive);
    EXPECT_EQ(o.polls, 0u);
    EXPECT_EQ(o.seed, 1u);
    EXPECT_TRUE(o.devicePath.empty());
    EXPECT_FALSE(o.packet);
}

TEST(SimOptions, EveryOptionLandsInItsField) {
    SimOptions o;
    std::string error;
    ASSERT_EQ(
        parse({"--link", "/tmp/ecm", "--polls", "14", "--no-echo", "--fast", "--latency-ms=2.5",
               "--image", "img.bin", "--trailing-checksum", "--fault", "silent:every=3",
               "--fault=garble", "--seed", "99", "--stats", "-", "--packet", kHex126},
              o, error),
        OptionsOutcome::Run)
        << error;
    EXPECT_EQ(o.linkPath, "/tmp/ecm");
    EXPECT_EQ(o.polls, 14u);
    EXPECT_FALSE(o.echo);
    EXPECT_TRUE(o.fast);
    EXPECT_EQ(o.latencyMs, 2.5);
    EXPECT_EQ(o.imagePath, "img.bin");
    EXPECT_TRUE(o.trailingChecksum);
    ASSERT_EQ(o.faults.size(), 2u);
    EXPECT_EQ(o.faults[0].kind, FaultKind::Silent);
    EXPECT_EQ(o.faults[0].every, 3);
    EXPECT_EQ(o.faults[1].kind, FaultKind::Garble);
    EXPECT_EQ(o.seed, 99u);
    EXPECT_EQ(o.statsPath, "-");
    ASSERT_TRUE(o.packet);
    EXPECT_EQ((*o.packet)[62], 0xAA);

    ASSERT_EQ(
        parse({"--device", "/dev/ttyUSB1", "--scenario", "idle", "--dump-image", "x"}, o, error),
        OptionsOutcome::Run);
    EXPECT_EQ(o.devicePath, "/dev/ttyUSB1");
    EXPECT_EQ(o.scenario, Scenario::Idle);
    EXPECT_EQ(o.dumpImagePath, "x");
    ASSERT_EQ(parse({"--replay", "log.csv"}, o, error), OptionsOutcome::Run);
    EXPECT_EQ(o.replayPath, "log.csv");
}

TEST(SimOptions, HelpWinsAndExplainsEveryOption) {
    SimOptions o;
    std::string error;
    EXPECT_EQ(parse({"--fast", "--help"}, o, error), OptionsOutcome::Help);
    EXPECT_EQ(parse({"-h"}, o, error), OptionsOutcome::Help);
    EXPECT_EQ(parse({"--version"}, o, error), OptionsOutcome::Version);
    EXPECT_EQ(parse({"--version=2"}, o, error), OptionsOutcome::Error);
    const std::string usage = usageText();
    for (const char* name : {"--link",       "--device", "--no-echo",    "--fast",
                             "--latency-ms", "--polls",  "--scenario",   "--packet",
                             "--replay",     "--image",  "--dump-image", "--trailing-checksum",
                             "--fault",      "--seed",   "--stats",      "--help",
                             "--version",    "silent",   "dead",         "truncate=K",
                             "bad-checksum", "stray",    "chatter",      "garble",
                             "insert=P",     "value=V",  "every=N",      "rate=P"}) {
        EXPECT_NE(usage.find(name), std::string::npos) << name;
    }
}

TEST(SimOptions, HelpNamesEveryStopSignalWhereItSaysHowTheRunEnds) {
    const std::string usage = usageText();
    const std::size_t exitStatus = usage.find("Exit status:");
    ASSERT_NE(exitStatus, std::string::npos);
    const std::string opening = usage.substr(0, usage.find("\n\n"));
    const std::string closing = usage.substr(exitStatus);
    for (const char* signal : {"SIGTERM", "SIGINT", "SIGHUP"}) {
        EXPECT_NE(opening.find(signal), std::string::npos) << signal << " in:\n" << opening;
        EXPECT_NE(closing.find(signal), std::string::npos) << signal << " in:\n" << closing;
    }
}

TEST(SimOptions, BadOptionsAreRefusedWithAReason) {
    struct Case {
        std::vector<std::string_view> args;
        const char* errorHas;
    };
    const std::string shortHex(124, '0');
    const std::string badHex = std::string(125, '0') + "g";
    const Case cases[] = {
        {{"--bogus"}, "unknown option"},
        {{"positional"}, "unknown option"},
        {{"--polls"}, "needs a value"},
        {{"--polls", "0"}, "--polls"},
        {{"--polls", "-3"}, "--polls"},
        {{"--polls", "12x"}, "--polls"},
        {{"--latency-ms", "-1"}, "--latency-ms"},
        {{"--latency-ms", "10001"}, "--latency-ms"},
        {{"--latency-ms", "fast"}, "--latency-ms"},
        {{"--scenario", "race"}, "idle, drive or static"},
        {{"--packet", shortHex}, "126 hexadecimal"},
        {{"--packet", badHex}, "126 hexadecimal"},
        {{"--fault", "explode"}, "unknown fault kind"},
        {{"--fault", "silent:every=0"}, "every=N"},
        {{"--fault", "garble:value=1"}, "--fault garble:value=1: value=V only goes with insert=P"},
        {{"--seed", "abc"}, "--seed"},
        {{"--fast=yes"}, "takes no value"},
        {{"--link", ""}, "file name"},
        {{"--scenario", "idle", "--packet", kHex126}, "give only one"},
        {{"--replay", "a.csv", "--packet", kHex126}, "give only one"},
        {{"--link", "/tmp/x", "--device", "/dev/ttyUSB0"}, "give only one"},
    };
    for (const Case& c : cases) {
        SimOptions o;
        std::string error;
        EXPECT_EQ(parseOptions(c.args, o, error), OptionsOutcome::Error) << c.errorHas;
        EXPECT_NE(error.find(c.errorHas), std::string::npos) << error;
    }
}

TEST(SimOptions, PacketHexIsExact) {
    DataBytes packet{};
    std::string hex;
    for (int i = 0; i < 63; ++i) {
        const char digits[] = "0123456789abcdefABCDEF";
        hex += digits[i % 22];
        hex += digits[(i * 7) % 22];
    }
    ASSERT_TRUE(parsePacketHex(hex, packet));
    EXPECT_EQ(packet[0], 0x00);
    EXPECT_EQ(packet[1], 0x17);
    EXPECT_EQ(packet[11], 0xBB);  // lower case "bb"
    EXPECT_EQ(packet[16], 0xA2);  // upper case "A2"
    EXPECT_FALSE(parsePacketHex(hex + "0", packet));
    EXPECT_FALSE(parsePacketHex("", packet));
}

}  // namespace
}  // namespace ecm::sim
