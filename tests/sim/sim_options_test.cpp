/*
 * Checks how command-line arguments become a SimOptions, and how bad ones are refused with a
 * message a user can act on. The parse helper joins parseOptions' status with the outcome stored
 * in the options, and runs narrows that to a successful parse that asks for a run. The fuel error
 * and packet parsers are also called directly, so their grammar is tested apart from the option
 * handling. Tables pair an input with the expected fields or with a piece of the error text, which
 * makes the wording of messages and help part of what is tested.
 */
#include "sim_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ecm::sim {
namespace {

// The outcome of the arguments; the options they give land in `options`.
Result<OptionsOutcome> parse(std::vector<std::string_view> args, SimOptions& options) {
    // The status says only whether parsing worked, so the outcome is read from the options, and
    // only after success. On failure the reason is passed on and whatever the options hold is not
    // looked at.
    const Status parsed = parseOptions(args, options);
    if (!parsed) return parsed.failure();
    return options.outcome;
}

// The outcome of a parse that must succeed, or the reason it did not.
::testing::AssertionResult runs(const Result<OptionsOutcome>& parsed) {
    if (!parsed) return ::testing::AssertionFailure() << parsed.problem();
    // A parse that ends in Help or Version also succeeds, so success alone does not show that a
    // run was asked for.
    if (*parsed != OptionsOutcome::Run) return ::testing::AssertionFailure() << "not a run";
    return ::testing::AssertionSuccess();
}

// Two digits make a byte, so 126 digits are 63 bytes of 0xAA. Being a named constant rather than a
// temporary, the string outlives the string_view arguments that point into it.
const std::string kHex126(126, 'a');

TEST(SimOptions, DefaultsServeAPacedPtyWithTheDriveScenario) {
    SimOptions o;
    ASSERT_TRUE(runs(parse({}, o)));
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
    // Mixes the two ways of giving a value, as the next argument and after an equals sign. The
    // option --fault appears once in each form, so both must add to the same list, in order.
    ASSERT_TRUE(runs(
        parse({"--link", "/tmp/ecm", "--polls", "14", "--no-echo", "--fast", "--latency-ms=2.5",
               "--image", "img.bin", "--trailing-checksum", "--fault", "silent:every=3",
               "--fault=garble", "--seed", "99", "--stats", "-", "--packet", kHex126},
              o)));
    EXPECT_EQ(o.linkPath, "/tmp/ecm");
    EXPECT_EQ(o.polls, 14u);
    EXPECT_FALSE(o.echo);
    EXPECT_TRUE(o.fast);
    // Exact comparison of fractions works here because 2.5, like the -6.5 further down, has an
    // exact binary form.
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
    // Index 62 is the last of the 63 bytes, made from digits 124 and 125, so this shows that
    // decoding reached the end of the string.
    EXPECT_EQ((*o.packet)[62], 0xAA);

    // The same options object is parsed into again, while the first call gave --link and --packet.
    // Those clash with --device and --scenario within one command line, so this passes only if
    // clashes are judged per call and not against what an earlier call left.
    ASSERT_TRUE(
        runs(parse({"--device", "/dev/ttyUSB1", "--scenario", "idle", "--dump-image", "x"}, o)));
    EXPECT_EQ(o.devicePath, "/dev/ttyUSB1");
    EXPECT_EQ(o.scenario, Scenario::Idle);
    EXPECT_EQ(o.dumpImagePath, "x");
    ASSERT_TRUE(runs(parse({"--replay", "log.csv"}, o)));
    EXPECT_EQ(o.replayPath, "log.csv");
    // No call so far has given --fuel-error, so the list must still be empty. This makes the count
    // of two below come from the next parse alone.
    EXPECT_TRUE(o.fuelErrors.empty());

    ASSERT_TRUE(runs(parse({"--fuel-error", "2000-2800rpm,30-45g/s:+8%", "--scenario", "static",
                            "--fuel-error=0-1200rpm,0-15g/s:-6.5%"},
                           o)));
    ASSERT_EQ(o.fuelErrors.size(), 2u);  // repeatable, in the order given
    EXPECT_EQ(o.fuelErrors[0].rpmLow, 2000);
    EXPECT_EQ(o.fuelErrors[0].percent, 8);
    EXPECT_EQ(o.fuelErrors[1].rpmHigh, 1200);
    EXPECT_EQ(o.fuelErrors[1].percent, -6.5);
    EXPECT_FALSE(o.purge.has_value());  // a normal canister

    ASSERT_TRUE(runs(parse({"--purge", "heavy"}, o)));
    EXPECT_EQ(o.purge, Purge::Heavy);
    ASSERT_TRUE(runs(parse({"--purge=none"}, o)));
    EXPECT_EQ(o.purge, Purge::None);
}

TEST(SimOptions, FuelErrorSpecsThatParse) {
    struct Case {
        const char* spec;
        FuelError region;
    };
    // The accepted edges are 10000 rpm, 256 g/s and 50% either way, with the limits themselves
    // allowed. Figures may have leading zeros or a bare point at either end, so .5 is 0.5 and 8.
    // is 8. A zero error is valid as long as it has a sign. The fractions used are exact in
    // binary, so the fields can be compared with plain equality.
    const Case cases[] = {
        {"2000-2800rpm,30-45g/s:+8%", {2000, 2800, 30, 45, 8}},
        {"0-1200rpm,0-15g/s:-6%", {0, 1200, 0, 15, -6}},
        {"1500.5-2500rpm,20.25-40g/s:+0.5%", {1500.5, 2500, 20.25, 40, 0.5}},
        {"0-10000rpm,0-256g/s:+50%", {0, 10000, 0, 256, 50}},
        {"600-900rpm,.5-8.g/s:-50%", {600, 900, 0.5, 8, -50}},
        {"2000-2800rpm,30-45g/s:+0%", {2000, 2800, 30, 45, 0}},
        {"0002000-2800rpm,30-45g/s:+08%", {2000, 2800, 30, 45, 8}},
    };
    for (const Case& c : cases) {
        const Result<FuelError> parsed = parseFuelError(c.spec);
        // Must be an ASSERT: the next line dereferences the result, which holds no region after a
        // refusal.
        ASSERT_TRUE(parsed) << c.spec << ": " << parsed.problem();
        const FuelError& got = *parsed;
        EXPECT_EQ(got.rpmLow, c.region.rpmLow) << c.spec;
        EXPECT_EQ(got.rpmHigh, c.region.rpmHigh) << c.spec;
        EXPECT_EQ(got.airLowGs, c.region.airLowGs) << c.spec;
        EXPECT_EQ(got.airHighGs, c.region.airHighGs) << c.spec;
        EXPECT_EQ(got.percent, c.region.percent) << c.spec;
    }
}

TEST(SimOptions, FuelErrorSpecsThatAreRefusedWithAReason) {
    struct Case {
        const char* spec;
        const char* reasonHas;
    };
    const char* form = "give it as LOW-HIGHrpm,LOW-HIGHg/s:+P% (lean) or -P% (rich)";
    // The order of checks decides which reason is given. A spec without exactly one comma followed
    // by one colon gets the general form, while one that splits properly gets a reason about the
    // part at fault. A range is cut at its first dash: 2000-2800-3000rpm gives 2000 and
    // '2800-3000', and -100-2800rpm gives an empty low end. Figures are digits and a point, so 1e3
    // and nan are refused although common number parsers take them.
    const Case cases[] = {
        {"", form},
        {"2000-2800rpm,30-45g/s", form},
        {"2000-2800rpm:+8%", form},
        {"2000-2800rpm,30-45g/s:+8%:+2%", form},
        {"2000-2800rpm,30-45g/s,10-20g/s:+8%", form},
        {"2000-2800rpm:30-45g/s,+8%", form},
        {"30-45g/s,2000-2800rpm:+8%", "the engine speed range ends in rpm, not '30-45g/s'"},
        {"2000-2800,30-45g/s:+8%", "the engine speed range ends in rpm"},
        {"2000-2800RPM,30-45g/s:+8%", "ends in rpm"},
        {"2000-2800 rpm,30-45g/s:+8%", "'2800 ' in 2000-2800 rpm is not a figure"},
        {"2000rpm,30-45g/s:+8%", "the engine speed range is LOW-HIGHrpm, not '2000rpm'"},
        {"2000-2800rpm,30-45gs:+8%", "the air flow range ends in g/s"},
        {"2000-2800rpm,30-45g/s :+8%", "the air flow range ends in g/s"},
        {"2800-2000rpm,30-45g/s:+8%", "2800-2000rpm: the low end must be below the high end"},
        {"2000-2000rpm,30-45g/s:+8%", "the low end must be below the high end"},
        {"2000-2800rpm,45-30g/s:+8%", "45-30g/s: the low end must be below"},
        {"2000-28000rpm,30-45g/s:+8%", "engine speed goes up to 10000 rpm, not 28000"},
        {"2000-2800rpm,30-300g/s:+8%", "air flow goes up to 256 g/s, not 300"},
        {"2o00-2800rpm,30-45g/s:+8%", "'2o00' in 2o00-2800rpm is not a figure"},
        {"1e3-2800rpm,30-45g/s:+8%", "'1e3' in 1e3-2800rpm is not a figure"},
        {"-100-2800rpm,30-45g/s:+8%", "'' in -100-2800rpm is not a figure"},
        {"2000-2800-3000rpm,30-45g/s:+8%", "'2800-3000' in 2000-2800-3000rpm is not a figure"},
        {"2000-2800rpm,3.0.1-45g/s:+8%", "'3.0.1' in 3.0.1-45g/s is not a figure"},
        {"2000-2800rpm,.-45g/s:+8%", "'.' in .-45g/s is not a figure"},
        {"2000-2800rpm,30-45g/s:8%", "the error needs its sign: +8% runs lean"},
        {"2000-2800rpm,30-45g/s:", "the error needs its sign"},
        {"2000-2800rpm,30-45g/s:+8", "the error ends in %, as in +8%, not '+8'"},
        {"2000-2800rpm,30-45g/s:+8 %", "'8 ' in +8 % is not a figure"},
        {"2000-2800rpm,30-45g/s:+%", "'' in +% is not a figure"},
        {"2000-2800rpm,30-45g/s:+-8%", "'-8' in +-8% is not a figure"},
        {"2000-2800rpm,30-45g/s:+nan%", "'nan' in +nan% is not a figure"},
        {"2000-2800rpm,30-45g/s:+60%", "the error is at most 50%, not +60%"},
        {"2000-2800rpm,30-45g/s:-50.5%", "at most 50%"},
    };
    for (const Case& c : cases) {
        const Result<FuelError> parsed = parseFuelError(c.spec);
        EXPECT_FALSE(parsed) << c.spec;
        // Only a part of the message is looked for, so the table can name the telling words and
        // leave the rest of the sentence free.
        EXPECT_NE(parsed.problem().find(c.reasonHas), std::string::npos)
            << c.spec << ": " << parsed.problem();
    }
}

TEST(SimOptions, HelpWinsAndExplainsEveryOption) {
    SimOptions o;
    // The first entry puts --help after another option, so help must decide the outcome even when
    // it is not the first argument. All three parses share one options object, so the outcome has
    // to be set anew each time.
    for (const auto& [args, outcome] :
         {std::pair{std::vector<std::string_view>{"--fast", "--help"}, OptionsOutcome::Help},
          std::pair{std::vector<std::string_view>{"-h"}, OptionsOutcome::Help},
          std::pair{std::vector<std::string_view>{"--version"}, OptionsOutcome::Version}}) {
        const Result<OptionsOutcome> parsed = parse(args, o);
        ASSERT_TRUE(parsed) << args[0] << ": " << parsed.problem();
        EXPECT_EQ(*parsed, outcome) << args[0];
    }
    // The option --version is a plain switch, so giving it a value is an error and not a request
    // for the version.
    EXPECT_FALSE(parse({"--version=2"}, o));
    const std::string usage = usageText();
    // Besides option names, the list holds fault kinds, their settings and a sample fuel error.
    // That sample is also in the table of specs that parse, so the help cannot show an example the
    // parser refuses without one of the tests failing.
    for (const char* name : {"--link",     "--device",     "--no-echo",
                             "--fast",     "--latency-ms", "--polls",
                             "--scenario", "--packet",     "--replay",
                             "--image",    "--dump-image", "--trailing-checksum",
                             "--fault",    "--seed",       "--stats",
                             "--help",     "--fuel-error", "2000-2800rpm,30-45g/s:+8%",
                             "--version",  "silent",       "dead",
                             "truncate=K", "bad-checksum", "stray",
                             "chatter",    "garble",       "insert=P",
                             "value=V",    "every=N",      "rate=P",
                             "--ignition", "--purge",      "heavy"}) {
        EXPECT_NE(usage.find(name), std::string::npos) << name;
    }
}

TEST(SimOptions, HelpNamesEveryStopSignalWhereItSaysHowTheRunEnds) {
    const std::string usage = usageText();
    const std::size_t exitStatus = usage.find("Exit status:");
    // Stops here if the heading is gone, because substr with npos as its start would throw instead
    // of giving a readable failure.
    ASSERT_NE(exitStatus, std::string::npos);
    // The opening is the text before the first blank line. The closing below runs from the exit
    // status heading to the end, so a signal named only somewhere between the two does not count.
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
    // Holds 124 digits, which is 62 whole bytes: an even count that is still one byte short. The
    // next string has the right length but ends in a character that is not hexadecimal. Both are
    // named locals because the cases keep only views of them.
    const std::string shortHex(124, '0');
    const std::string badHex = std::string(125, '0') + "g";
    // Covers unknown names, missing or unwanted values, numbers out of range or with trailing
    // characters, and options that are fine alone but clash together. Messages that come from a
    // spec parser must also carry the option and the value given, as the longer texts here
    // require.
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
        {{"--fuel-error"}, "--fuel-error needs a value"},
        {{"--fuel-error", "2000-2800rpm,30-45g/s:8%"},
         "--fuel-error 2000-2800rpm,30-45g/s:8%: the error needs its sign"},
        {{"--fuel-error=fast"}, "--fuel-error fast: give it as LOW-HIGHrpm"},
        {{"--fuel-error", "0-1200rpm,0-15g/s:+5%", "--packet", kHex126},
         "--fuel-error changes the engine model"},
        {{"--replay", "a.csv", "--fuel-error", "0-1200rpm,0-15g/s:+5%"}, "give only one"},
        {{"--purge", "full"}, "--purge is none, normal or heavy, not 'full'"},
        {{"--purge", "heavy", "--packet", kHex126}, "--purge changes the engine model"},
    };
    for (const Case& c : cases) {
        // Fresh options for every case, so a refusal can come only from that case's own arguments.
        SimOptions o;
        const Status parsed = parseOptions(c.args, o);
        EXPECT_FALSE(parsed) << c.errorHas;
        EXPECT_NE(parsed.problem().find(c.errorHas), std::string::npos) << parsed.problem();
    }
}

TEST(SimOptions, PacketHexIsExact) {
    DataBytes packet{};
    std::string hex;
    // The high digit steps through the 22 characters one at a time and the low digit seven at a
    // time. Since 7 and 22 share no factor, both positions meet every digit in either letter case
    // within 63 bytes. Byte 11 takes index 11 twice, as 77 % 22 is 11, giving "bb". Byte 16 takes
    // indexes 16 and 112 % 22 = 2, giving "A2".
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
    // One digit too many is refused rather than cut off, and an empty string is not taken as a
    // packet of zeros.
    EXPECT_FALSE(parsePacketHex(hex + "0", packet));
    EXPECT_FALSE(parsePacketHex("", packet));
}

// --memory-cut: a block and the data bytes it gets, or a reason.
TEST(SimOptions, AMemoryCutIsABlockAndTheBytesItGets) {
    struct Case {
        const char* value;
        std::optional<std::pair<int, int>> cut;
    };
    // Takes both ends of each range, 0 to 1023 and 0 to 63, and the first value past each. The
    // rest lack a part, have a sign or carry a third part.
    const Case cases[] = {{"0:0", std::pair{0, 0}},
                          {"1023:63", std::pair{1023, 63}},
                          {"5:11", std::pair{5, 11}},
                          {"1024:1", {}},
                          {"5:64", {}},
                          {"5", {}},
                          {":1", {}},
                          {"5:", {}},
                          {"-1:1", {}},
                          {"5:1:2", {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        SimOptions o;
        const Result<OptionsOutcome> parsed = parse({"--memory-cut", c.value}, o);
        ASSERT_EQ(static_cast<bool>(parsed), c.cut.has_value());
        // A refused value must leave the cut unset. The ASSERT also guards the dereferences of
        // memoryCut below.
        ASSERT_EQ(o.memoryCut.has_value(), c.cut.has_value());
        if (c.cut) {
            EXPECT_EQ(*parsed, OptionsOutcome::Run);
            EXPECT_EQ(o.memoryCut->block, c.cut->first);
            EXPECT_EQ(o.memoryCut->kept, c.cut->second);
        } else {
            // The whole message is compared, so the limits it states and the value it quotes back
            // are both fixed.
            EXPECT_EQ(parsed.problem(),
                      "--memory-cut needs BLOCK:K, a block from 0 to 1023 and the data bytes it "
                      "gets, 0 to 63, not '" +
                          std::string(c.value) + "'");
        }
    }
}

// --trailing-byte: a byte in decimal or hexadecimal, or a reason.
TEST(SimOptions, ATrailingByteIsOneByte) {
    struct Case {
        const char* value;
        std::optional<std::uint8_t> byte;
    };
    // Zero is a real byte and must differ from no byte at all, which is why the expected value is
    // optional. Hexadecimal needs its 0x or 0X, so 5a alone is refused, and so is 0x with no
    // digits.
    const Case cases[] = {{"0", 0x00}, {"255", 0xFF}, {"0x5a", 0x5A}, {"0X00", 0x00}, {"256", {}},
                          {"-1", {}},  {"0x", {}},    {"0x100", {}},  {"", {}},       {"5a", {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        SimOptions o;
        const Result<OptionsOutcome> parsed = parse({"--trailing-byte", c.value}, o);
        ASSERT_EQ(static_cast<bool>(parsed), c.byte.has_value());
        // Compares two optionals: they match when both are empty or both hold the same byte, so
        // this also checks that a refusal sets nothing.
        EXPECT_EQ(o.trailingByte, c.byte);
        if (c.byte) {
            EXPECT_EQ(*parsed, OptionsOutcome::Run);
        } else {
            EXPECT_EQ(parsed.problem(),
                      "--trailing-byte needs a byte, 0 to 255 or 0x00 to 0xFF, not '" +
                          std::string(c.value) + "'");
        }
    }
}

}  // namespace
}  // namespace ecm::sim

namespace ecm::sim {
namespace {

// Another ECM's reply headers: six hex digits each, or a reason.
TEST(SimOptions, ReplyHeadersAreSixHexDigits) {
    SimOptions o;
    ASSERT_TRUE(runs(parse({"--header", "809401", "--memory-header=00aAfF"}, o)));
    // The extra parentheses keep the commas inside the array type and its braces from splitting
    // the macro's arguments.
    EXPECT_EQ(o.dataStreamHeader, (std::array<std::uint8_t, 3>{0x80, 0x94, 0x01}));
    EXPECT_EQ(o.memoryReadHeader, (std::array<std::uint8_t, 3>{0x00, 0xAA, 0xFF}));
    // One digit short, one too many, a last character that is not hexadecimal, and nothing at all.
    // The options still hold the headers set above, so only the refusal and its message are
    // checked.
    for (std::string_view bad : {"80940", "8094011", "80940g", ""}) {
        const Result<OptionsOutcome> parsed = parse({"--header", bad}, o);
        EXPECT_FALSE(parsed) << bad;
        EXPECT_EQ(parsed.problem(),
                  "--header needs the 3 header bytes as 6 hexadecimal digits, not '" +
                      std::string(bad) + "'");
    }
}

}  // namespace
}  // namespace ecm::sim
