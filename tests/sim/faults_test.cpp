/*
 * Checks how fault rules travel from text to changed bytes on the line: parseFaultRule turns text
 * into a FaultRule, decideRequestFaults combines the rules that strike one numbered request into a
 * RequestFaults, and shapeReply applies that to a reply in place and reports what really happened.
 * Decisions depend on the rules, the seed and the request number, so a test can ask for a request
 * directly without replaying the earlier ones. Chatter is decided apart, by tick. The shaping
 * tests start from a clean reply and compare it byte by byte with the shaped one, so the order in
 * which faults are applied is pinned too.
 */
#include "faults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <numeric>
#include <optional>
#include <set>
#include <vector>

#include "protocol.h"

namespace ecm::sim {
namespace {

// The expected columns double as the parser's defaults: every is 0 and rate is -1 when the text
// gives no frequency. A rate of 0 is therefore a real setting, as in "stray:rate=0", and must stay
// distinct from a rate left out.
TEST(FaultRules, ParseKindsAndFrequencies) {
    struct Case {
        const char* text;
        FaultKind kind;
        // Expected to be 0 for the other kinds as well, so only kind tells "truncate=0" from a
        // rule that cuts nothing.
        int truncateAfter;
        int every;
        double rate;
    };
    const Case cases[] = {
        // Each kind alone strikes every request.
        {"silent", FaultKind::Silent, 0, 0, -1},
        {"dead", FaultKind::Dead, 0, 0, -1},
        {"bad-checksum", FaultKind::BadChecksum, 0, 0, -1},
        {"stray", FaultKind::Stray, 0, 0, -1},
        {"chatter", FaultKind::Chatter, 0, 0, -1},
        {"garble", FaultKind::Garble, 0, 0, -1},
        {"truncate=0", FaultKind::Truncate, 0, 0, -1},
        {"truncate=64", FaultKind::Truncate, 64, 0, -1},
        // With a frequency.
        {"truncate=10:every=3", FaultKind::Truncate, 10, 3, -1},
        {"silent:every=1", FaultKind::Silent, 0, 1, -1},
        {"garble:rate=0.25", FaultKind::Garble, 0, 0, 0.25},
        {"stray:rate=0", FaultKind::Stray, 0, 0, 0},
        {"dead:rate=1", FaultKind::Dead, 0, 0, 1},
    };
    for (const Case& c : cases) {
        const Result<FaultRule> parsed = parseFaultRule(c.text);
        // Stops the test on a refusal, because the next line dereferences the result.
        ASSERT_TRUE(parsed) << c.text << ": " << parsed.problem();
        const FaultRule& rule = *parsed;
        EXPECT_EQ(rule.kind, c.kind) << c.text;
        EXPECT_EQ(rule.truncateAfter, c.truncateAfter) << c.text;
        EXPECT_EQ(rule.every, c.every) << c.text;
        // Exact comparison of doubles works here because -1, 0, 0.25 and 1 all have exact binary
        // forms. A new row with a rate such as 0.1 relies on the parser rounding just as the
        // compiler does.
        EXPECT_EQ(rule.rate, c.rate) << c.text;
    }
}

// Each entry breaks one rule of the grammar: a missing or unwanted number, a number outside its
// range, trailing characters, an unknown option, two frequencies, or a kind in the wrong case. A
// number must use up its whole field, so "every=2x" is refused, not read as 2.
TEST(FaultRules, RefuseMalformedText) {
    const char* bad[] = {
        "",
        "loud",
        "truncate",
        "truncate=",
        "truncate=65",
        "truncate=-1",
        "truncate=x",
        "silent=3",
        "silent:",
        "silent:every=0",
        "silent:every=",
        "silent:every=2x",
        "silent:rate=1.5",
        "silent:rate=-0.1",
        "silent:rate=abc",
        "silent:often=2",
        "silent:every=2:rate=0.5",
        "Silent",
    };
    for (const char* text : bad) {
        const Result<FaultRule> parsed = parseFaultRule(text);
        EXPECT_FALSE(parsed) << text;
        // A refusal has to carry a reason as well; RefusalsSayWhy checks the wording.
        EXPECT_FALSE(parsed.problem().empty()) << text;
    }
}

TEST(FaultRules, ParseInsertWithItsOptionsInAnyOrder) {
    struct Case {
        const char* text;
        int insertBefore;
        InsertValue value;
        // Expected to be 0 unless the value is Fixed, so "value=0" and "value=random" differ only
        // in insertValue.
        std::uint8_t fixedValue;
        int every;
        double rate;
    };
    // Hexadecimal is accepted with either case of prefix and digits: 0XfF is 15 * 16 + 15 = 255,
    // the largest byte. The swapped pair for insert=20 must give identical rules, which shows that
    // options are not tied to a position.
    const Case cases[] = {
        // The place alone: the default value, every request.
        {"insert=1", 1, InsertValue::FrameChecksum, 0, 0, -1},
        {"insert=64", 64, InsertValue::FrameChecksum, 0, 0, -1},
        {"insert=65", 65, InsertValue::FrameChecksum, 0, 0, -1},
        // value= and the frequency in either order.
        {"insert=20:value=0x55:every=10", 20, InsertValue::Fixed, 0x55, 10, -1},
        {"insert=20:every=10:value=0x55", 20, InsertValue::Fixed, 0x55, 10, -1},
        {"insert=7:rate=0.5:value=random", 7, InsertValue::Random, 0, 0, 0.5},
        // The ends of the byte range, decimal and hexadecimal.
        {"insert=3:value=0", 3, InsertValue::Fixed, 0, 0, -1},
        {"insert=3:value=255", 3, InsertValue::Fixed, 255, 0, -1},
        {"insert=3:value=0XfF", 3, InsertValue::Fixed, 255, 0, -1},
        {"insert=3:value=0x0", 3, InsertValue::Fixed, 0, 0, -1},
    };
    for (const Case& c : cases) {
        const Result<FaultRule> parsed = parseFaultRule(c.text);
        ASSERT_TRUE(parsed) << c.text << ": " << parsed.problem();
        const FaultRule& rule = *parsed;
        EXPECT_EQ(rule.kind, FaultKind::Insert) << c.text;
        EXPECT_EQ(rule.insertBefore, c.insertBefore) << c.text;
        EXPECT_EQ(rule.insertValue, c.value) << c.text;
        EXPECT_EQ(rule.fixedValue, c.fixedValue) << c.text;
        EXPECT_EQ(rule.every, c.every) << c.text;
        EXPECT_EQ(rule.rate, c.rate) << c.text;
    }
}

TEST(FaultRules, RefusalsSayWhy) {
    struct Case {
        const char* text;
        // Only a part of the message, found by substring search, so the wording around it may
        // change without breaking a row.
        const char* reasonHas;
    };
    // The rows also fix which complaint is made. "insert=5:" has an empty option after the colon,
    // quoted back as '', and a second frequency is refused even when it repeats the same kind, as
    // in "every=2:every=3".
    const Case cases[] = {
        // The place must be a data byte of the reply, or just past the last.
        {"insert", "insert=P needs P from 1 to 65"},
        {"insert=", "insert=P needs P from 1 to 65"},
        {"insert=0", "insert=P needs P from 1 to 65"},
        {"insert=66", "insert=P needs P from 1 to 65"},
        {"insert=2x", "insert=P needs P from 1 to 65"},
        // value= is a byte or random, given once, and for insert only.
        {"insert=5:value=256", "value=V needs V from 0 to 255"},
        {"insert=5:value=-1", "value=V needs V from 0 to 255"},
        {"insert=5:value=0x100", "value=V needs V from 0 to 255"},
        {"insert=5:value=0x", "value=V needs V from 0 to 255"},
        {"insert=5:value=", "value=V needs V from 0 to 255"},
        {"insert=5:value=Random", "value=V needs V from 0 to 255"},
        {"insert=5:value=1:value=2", "value=V is given twice"},
        {"silent:value=3", "value=V only goes with insert=P"},
        {"truncate=5:every=2:value=1", "value=V only goes with insert=P"},
        {"chatter:value=random", "value=V only goes with insert=P"},
        // One frequency, whatever the order.
        {"insert=5:every=2:rate=0.5", "only one of every=N and rate=P"},
        {"garble:rate=0.5:every=2", "only one of every=N and rate=P"},
        {"stray:every=2:every=3", "only one of every=N and rate=P"},
        // Nothing else may follow the kind.
        {"insert=5:", "may follow, not ''"},
        {"insert=5:often=2", "may follow, not 'often=2'"},
        {"truncate=65", "truncate=K needs K from 0 to 64"},
        {"explode", "unknown fault kind 'explode'"},
    };
    for (const Case& c : cases) {
        const Result<FaultRule> parsed = parseFaultRule(c.text);
        EXPECT_FALSE(parsed) << c.text;
        EXPECT_NE(parsed.problem().find(c.reasonHas), std::string::npos)
            << c.text << ": " << parsed.problem();
    }
}

// Builds a rule without the parser. The defaults match what the parser leaves when no frequency is
// given, so rule(kind) strikes every request. It sets no cut length or insert place; tests that
// need those parse text instead.
FaultRule rule(FaultKind kind, int every = 0, double rate = -1) {
    FaultRule r;
    r.kind = kind;
    r.every = every;
    r.rate = rate;
    return r;
}

// Requests are counted from 1, so with every=3 the first two pass untouched and request 3 is the
// first one struck. Request 10 closes the range without a strike.
TEST(FaultDecisions, EveryNStrikesMultiplesOfN) {
    const FaultRule r = rule(FaultKind::Silent, 3);
    std::vector<std::uint64_t> struck;
    for (std::uint64_t n = 1; n <= 10; ++n) {
        if (faultStrikes(r, 0, 42, n)) struck.push_back(n);
    }
    EXPECT_EQ(struck, (std::vector<std::uint64_t>{3, 6, 9}));
}

TEST(FaultDecisions, RateIsRepeatableForASeedAndNearItsProbability) {
    const FaultRule r = rule(FaultKind::Garble, 0, 0.25);
    std::vector<bool> first;
    std::vector<bool> again;
    std::vector<bool> otherSeed;
    // The calls for both seeds are interleaved on purpose. If faultStrikes advanced some hidden
    // generator on each call, first and again would drift apart; they agree only because the
    // answer follows from the arguments.
    for (std::uint64_t n = 1; n <= 4000; ++n) {
        first.push_back(faultStrikes(r, 0, 7, n));
        again.push_back(faultStrikes(r, 0, 7, n));
        otherSeed.push_back(faultStrikes(r, 0, 8, n));
    }
    EXPECT_EQ(first, again);
    EXPECT_NE(first, otherSeed);
    const auto hits = std::count(first.begin(), first.end(), true);
    EXPECT_GT(hits, 900);   // 1000 expected; the hash is fixed, so this is exact
    EXPECT_LT(hits, 1100);  // for this seed, not a chance result
}

// Covers the edges of the range and the unset rate side by side: 0 must not be mistaken for "no
// rate given", which strikes each time, and 1 must not miss a request through a rounding or
// comparison slip.
TEST(FaultDecisions, RateZeroNeverAndOneAlways) {
    for (std::uint64_t n = 1; n <= 500; ++n) {
        EXPECT_FALSE(faultStrikes(rule(FaultKind::Stray, 0, 0), 0, 1, n));
        EXPECT_TRUE(faultStrikes(rule(FaultKind::Stray, 0, 1), 0, 1, n));
        EXPECT_TRUE(faultStrikes(rule(FaultKind::Stray), 0, 1, n));
    }
}

TEST(FaultDecisions, RulesCombinePerRequest) {
    const Result<FaultRule> cutLong = parseFaultRule("truncate=20");
    ASSERT_TRUE(cutLong) << cutLong.problem();
    const Result<FaultRule> cutShort = parseFaultRule("truncate=5:every=2");
    ASSERT_TRUE(cutShort) << cutShort.problem();
    // The longer cut stands before the shorter one, so on request 2, where both strike, taking the
    // first rule's cut would give 20. The smaller of 20 and 5 is expected, whatever the order of
    // the rules.
    const std::vector<FaultRule> rules{rule(FaultKind::Stray, 2), *cutLong, *cutShort,
                                       rule(FaultKind::Chatter)};
    // Request 1 is not a multiple of 2, so the stray rule and the short cut sit out and only the
    // unconditional cut of 20 remains.
    const RequestFaults odd = decideRequestFaults(rules, 1, 1);
    EXPECT_FALSE(odd.stray);
    EXPECT_EQ(odd.truncateAfter, 20);
    const RequestFaults even = decideRequestFaults(rules, 1, 2);
    EXPECT_TRUE(even.stray);
    EXPECT_EQ(even.truncateAfter, 5);  // the shorter cut wins
    EXPECT_FALSE(even.silent || even.dead || even.garble || even.badChecksum);
    // Chatter is not a request fault.
    EXPECT_FALSE(chatterStrikes({rule(FaultKind::Silent)}, 1, 1));
    // The chatter rule is last in the list and has no frequency, so it must be found behind the
    // other kinds and strike on the first tick.
    EXPECT_TRUE(chatterStrikes(rules, 1, 1));
}

// Uses EXPECT because the ASSERT macros return without a value and cannot be used in a function
// that returns one. On a refusal the caller gets a default rule, so the failure is recorded and
// nothing dereferences an empty result.
FaultRule parsed(const char* text) {
    const Result<FaultRule> r = parseFaultRule(text);
    EXPECT_TRUE(r) << text << ": " << r.problem();
    return r ? *r : FaultRule{};
}

TEST(FaultDecisions, InsertValueIsFixedRandomButRepeatableOrLeftToTheReply) {
    // Collects the value decided for requests 1 to 64 under one rule. An empty optional means that
    // no value was decided, and shapeReply then computes the byte from the reply itself.
    const auto valuesOver = [](const char* text, std::uint64_t seed) {
        std::vector<std::optional<std::uint8_t>> values;
        for (std::uint64_t n = 1; n <= 64; ++n) {
            const RequestFaults f = decideRequestFaults({parsed(text)}, seed, n);
            EXPECT_EQ(f.insertBefore, 12) << text;
            values.push_back(f.insertValue);
        }
        return values;
    };
    // By default the reply works the byte out.
    for (const auto& v : valuesOver("insert=12", 3)) EXPECT_FALSE(v.has_value());
    // An empty optional compares unequal to 0xA5, so this checks that a value is present as well
    // as what it is.
    for (const auto& v : valuesOver("insert=12:value=0xA5", 3)) EXPECT_EQ(v, 0xA5);
    // Random: the same for a seed, another for another seed, and spread out.
    const auto random = valuesOver("insert=12:value=random", 3);
    EXPECT_EQ(random, valuesOver("insert=12:value=random", 3));
    EXPECT_NE(random, valuesOver("insert=12:value=random", 4));
    std::set<std::uint8_t> distinct;
    for (const auto& v : random) {
        ASSERT_TRUE(v.has_value());
        distinct.insert(*v);
    }
    // For scale, 64 even draws from 256 values give about 57 different ones, so 32 leaves a wide
    // margin.
    EXPECT_GT(distinct.size(), 32u);  // not one stuck value
}

// Unlike cuts, where the shortest wins, inserts go by list order among the rules that strike. On
// request 1 only the second rule strikes, giving place 5 and value 7. On request 2 both strike and
// the first gives place 40.
TEST(FaultDecisions, OneInsertAReplyTheFirstRuleGivenPlacesIt) {
    const std::vector<FaultRule> rules{parsed("insert=40:every=2"), parsed("insert=5:value=7")};
    const RequestFaults odd = decideRequestFaults(rules, 1, 1);
    EXPECT_EQ(odd.insertBefore, 5);
    EXPECT_EQ(odd.insertValue, 7);
    const RequestFaults even = decideRequestFaults(rules, 1, 2);
    EXPECT_EQ(even.insertBefore, 40);
    // Place and value come from the same rule: the 7 of the second rule must not leak into the
    // insert at 40, whose own value is left to the reply.
    EXPECT_FALSE(even.insertValue.has_value());
    // With no insert rule striking, the place is -1, which cannot be confused with a real place
    // since those start at 1.
    EXPECT_EQ(decideRequestFaults({parsed("silent")}, 1, 1).insertBefore, -1);
}

TEST(FaultDecisions, ChatterBytesRepeatForASeed) {
    std::vector<std::uint8_t> a;
    std::vector<std::uint8_t> b;
    for (std::uint64_t tick = 1; tick <= 64; ++tick) {
        a.push_back(chatterByte(3, tick));
        b.push_back(chatterByte(3, tick));
    }
    EXPECT_EQ(a, b);
    EXPECT_GT(std::set<std::uint8_t>(a.begin(), a.end()).size(), 16u);  // not one stuck value
}

// Neighbouring data bytes differ by one, so a byte lost, added or shifted shows up in a
// comparison. The reply is 67 bytes long: three of header, then the data from index 3, then the
// checksum.
std::vector<std::uint8_t> sampleReply() {
    DataBytes data{};
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i + 10);
    return dataStreamReply(data);
}

TEST(ShapeReply, EachKindChangesTheBytesAsDocumented) {
    const std::vector<std::uint8_t> clean = sampleReply();
    struct Case {
        const char* what;
        RequestFaults faults;
        // Passed to shapeReply, which cannot tell from the bytes alone whether the last one is a
        // checksum. When false, a bad-checksum fault changes nothing and is not reported.
        bool hasChecksum;
        std::size_t size;
        // What shapeReply must report, which can be less than was asked for: a fault that left no
        // mark on the reply is not counted.
        ReplyEffects effects;
    };
    RequestFaults bad;
    bad.badChecksum = true;
    RequestFaults cut;
    cut.truncateAfter = 10;
    RequestFaults cutAll;
    cutAll.truncateAfter = 0;
    RequestFaults cutNothing;
    cutNothing.truncateAfter = 64;
    RequestFaults badAndCut;
    badAndCut.badChecksum = true;
    badAndCut.truncateAfter = 63;
    RequestFaults garble;
    garble.garble = true;
    // The modulo is taken over the whole 64-bit draw, not its low half, which would give byte 2.
    // Since 2^32 mod 67 is 33, the draw gives (5 * 33 + 2) mod 67 = 167 mod 67 = 33.
    garble.draw = 0x0000000500000002;  // byte (draw mod 67) = 33, bit (draw >> 32) mod 8 = 5
    // A cut of K keeps the header and K more bytes, so 10 leaves 13 and 0 leaves 3. A cut of 64
    // would keep 67, the full length, so it does not count as truncated. A cut of 63 leaves 66 and
    // removes the checksum, so the bad checksum is not reported either.
    const Case cases[] = {
        {"none", RequestFaults{}, true, 67, {}},
        {"bad checksum", bad, true, 67, {true, false, false}},
        {"bad checksum, reply without one", bad, false, 67, {false, false, false}},
        {"truncate 10", cut, true, 13, {false, true, false}},
        {"truncate 0: header only", cutAll, true, 3, {false, true, false}},
        {"truncate 64: whole reply", cutNothing, true, 67, {false, false, false}},
        {"checksum cut off with the rest", badAndCut, true, 66, {false, true, false}},
        {"garble", garble, true, 67, {false, false, true}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> reply = clean;
        const ReplyEffects effects = shapeReply(reply, c.hasChecksum, c.faults);
        ASSERT_EQ(reply.size(), c.size) << c.what;
        EXPECT_EQ(effects.badChecksum, c.effects.badChecksum) << c.what;
        EXPECT_EQ(effects.truncated, c.effects.truncated) << c.what;
        EXPECT_EQ(effects.garbled, c.effects.garbled) << c.what;
        // Bytes kept are the clean ones except where a fault says otherwise.
        int flippedBits = 0;
        for (std::size_t i = 0; i < reply.size(); ++i) {
            flippedBits += std::popcount(static_cast<unsigned>(reply[i] ^ clean[i]));
        }
        const int expectedFlips = c.effects.garbled ? 1 : 0;
        // Adding 1 can flip several bits through the carry, for example 0x0F to 0x10, so a bad
        // checksum is compared by value and not by the count of flipped bits. The cast wraps 255
        // round to 0.
        if (c.effects.badChecksum) {
            EXPECT_EQ(reply.back(), static_cast<std::uint8_t>(clean.back() + 1)) << c.what;
        } else {
            EXPECT_EQ(flippedBits, expectedFlips) << c.what;
        }
    }
    // The table only counts flipped bits. This second run pins down which one: bit 5, mask 0x20,
    // of byte 33.
    std::vector<std::uint8_t> reply = clean;
    shapeReply(reply, true, garble);
    EXPECT_EQ(reply[33], clean[33] ^ 0x20);
}

std::vector<std::uint8_t> sampleMemoryReply(bool trailingChecksum) {
    std::vector<std::uint8_t> image(kImageSize);
    // The step of 5 is odd, so the low byte runs through all 256 values before it repeats and no
    // two bytes within a 64-byte read are equal. At 0x1234 the image holds (0x34 * 5 + 1) mod 256
    // = 261 mod 256 = 5.
    for (std::size_t a = 0; a < image.size(); ++a) image[a] = static_cast<std::uint8_t>(a * 5 + 1);
    return memoryReadReply(std::span<const std::uint8_t, kImageSize>(image.data(), kImageSize),
                           0x1234, trailingChecksum);
}

// The extra byte lands before data byte P, and by default it is what the
// header and data bytes need to sum to 0 mod 256: a reader that takes the
// usual length gets a frame that checks out, and the real last byte trails.
TEST(ShapeReply, InsertPutsTheFrameChecksumBeforeDataByteP) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> clean;
        bool hasChecksum;
        int before;
        // Follows from the place as P + 2, because data byte 1 sits at index 3 behind the header.
        // When it equals the clean length, the extra byte is appended at the end.
        std::size_t at;  // index of the extra byte in the reply
    };
    const std::vector<std::uint8_t> data = sampleReply();
    const std::vector<std::uint8_t> memory = sampleMemoryReply(false);
    const std::vector<std::uint8_t> memorySummed = sampleMemoryReply(true);
    const Case cases[] = {
        // Data stream: the checksum is the 64th byte after the header.
        {"data stream, right after the header", data, true, 1, 3},
        {"data stream, inside", data, true, 30, 32},
        {"data stream, before the last data byte", data, true, 63, 65},
        {"data stream, before the checksum", data, true, 64, 66},
        {"data stream, after the checksum", data, true, 65, 67},
        // Memory read: 64 data bytes, then the trailing checksum if any.
        {"memory read, right after the header", memory, false, 1, 3},
        {"memory read, before the 64th byte", memory, false, 64, 66},
        {"memory read, after the 64th byte: the end", memory, false, 65, 67},
        {"memory read with checksum, right after the header", memorySummed, true, 1, 3},
        {"memory read with checksum, before the checksum", memorySummed, true, 65, 67},
    };
    for (const Case& c : cases) {
        RequestFaults f;
        f.insertBefore = c.before;
        std::vector<std::uint8_t> reply = c.clean;
        const ReplyEffects effects = shapeReply(reply, c.hasChecksum, f);
        ASSERT_EQ(reply.size(), c.clean.size() + 1) << c.what;
        EXPECT_TRUE(effects.inserted) << c.what;
        // Leaves out the reply's own checksum, if it has one: 67 - 1 = 66 for the data stream, 68
        // - 1 = 67 for the memory read with a checksum, and the full 67 for the one without.
        const std::size_t dataEnd = c.clean.size() - (c.hasChecksum ? 1 : 0);
        EXPECT_EQ(reply[c.at], zeroSumChecksum(std::span(c.clean).first(dataEnd))) << c.what;
        // Taking the extra byte out again must give back the clean reply, which shows that the
        // insert moved bytes but altered none.
        std::vector<std::uint8_t> without = reply;
        without.erase(without.begin() + static_cast<long>(c.at));
        EXPECT_EQ(without, c.clean) << c.what;
        // The first bytes, as many as the clean reply has, sum to 0 in either position: with the
        // extra byte inside they are header, data and that byte; with it after the checksum they
        // are the clean reply itself. A reply without a checksum has no such sum to test.
        if (c.hasChecksum) {
            const unsigned frameSum = std::accumulate(
                reply.begin(), reply.begin() + static_cast<long>(c.clean.size()), 0u);
            EXPECT_EQ(frameSum % 256, 0u) << c.what;
        }
        EXPECT_EQ(reply.back(), c.at < c.clean.size() ? c.clean.back() : reply[c.at]) << c.what;
    }
}

// `bytes` with `value` put in at `at`.
std::vector<std::uint8_t> spliced(std::vector<std::uint8_t> bytes, std::size_t at,
                                  std::uint8_t value) {
    // A position equal to the size is allowed and appends. The vector is taken by value, so the
    // caller's clean reply stays as it was.
    bytes.insert(bytes.begin() + static_cast<long>(at), value);
    return bytes;
}

// The caller must keep n within the size; the iterator arithmetic does not check it.
std::vector<std::uint8_t> firstBytes(const std::vector<std::uint8_t>& bytes, std::size_t n) {
    return {bytes.begin(), bytes.begin() + static_cast<long>(n)};
}

// `bytes` with bit `bit` of byte `at` flipped.
std::vector<std::uint8_t> flipped(std::vector<std::uint8_t> bytes, std::size_t at, unsigned bit) {
    bytes[at] = static_cast<std::uint8_t>(bytes[at] ^ (1u << bit));
    return bytes;
}

TEST(ShapeReply, InsertTruncateGarbleThenTheBadChecksumLast) {
    const std::vector<std::uint8_t> clean = sampleReply();
    const std::uint8_t sum = clean.back();
    std::vector<std::uint8_t> bumped = clean;
    bumped.back() = static_cast<std::uint8_t>(sum + 1);
    // For the two numbers, -1 means that the fault is absent. 0 would not do for the cut, since a
    // cut of 0 is a real one that leaves only the header.
    const auto faults = [](int insertBefore, bool badChecksum, int truncateAfter) {
        RequestFaults f;
        f.insertBefore = insertBefore;
        f.badChecksum = badChecksum;
        f.truncateAfter = truncateAfter;
        return f;
    };
    // The modulo uses the length after the insert. With 68 bytes, 2^32 mod 68 is 52, so draw
    // 0x50000000F gives (5 * 52 + 15) mod 68 = 275 mod 68 = 3, the index of the extra byte. With
    // 67 bytes, 0x42 = 66 strikes the checksum.
    const auto garbled = [](RequestFaults f, std::uint64_t draw) {
        f.garble = true;
        f.draw = draw;  // byte draw mod the bytes sent, bit (draw >> 32) mod 8
        return f;
    };
    // Data byte 2 (index 4) is 11: clearing its bit 0 takes 1 off the sum,
    // just what a checksum one too high adds back if bumped first.
    std::vector<std::uint8_t> clearedBumped = flipped(clean, 4, 0);
    // The first 1 makes up for the cleared bit and would make the frame check out; the second
    // makes the checksum wrong again.
    clearedBumped.back() = static_cast<std::uint8_t>(sum + 1 + 1);
    struct Case {
        const char* what;
        RequestFaults faults;
        std::vector<std::uint8_t> expected;
        ReplyEffects effects;  // badChecksum, truncated, garbled, inserted
    };
    // In "insert, truncate" the 13 bytes kept are the header, the extra byte and nine data bytes.
    // In "extra byte cut off" the insert lands at index 22, beyond those 13, so it is neither seen
    // nor reported.
    const Case cases[] = {
        // The extra byte is the true checksum, the wrong one trails.
        {"bad checksum, insert",
         faults(10, true, -1),
         spliced(bumped, 12, sum),
         {true, false, false, true}},
        // A truncation counts the extra byte as sent.
        {"insert, truncate",
         faults(1, false, 10),
         firstBytes(spliced(clean, 3, sum), 13),
         {false, true, false, true}},
        {"extra byte cut off",
         faults(20, false, 10),
         firstBytes(clean, 13),
         {false, true, false, false}},
        // Only what the ECM sends is cut: one more byte on the line does not
        // bring a cut inside the reply, so a cut reply is always a short one.
        {"insert, a cut of 64 keeps the reply",
         faults(20, false, 64),
         spliced(clean, 22, sum),
         {false, false, false, true}},
        {"wrong checksum kept with the extra byte after it",
         faults(65, true, 64),
         spliced(bumped, 67, sum),
         {true, false, false, true}},
        {"checksum cut off, the wrong one with it",
         faults(-1, true, 63),
         firstBytes(clean, 66),
         {false, true, false, false}},
        // A garbled bit may strike the extra byte.
        {"insert, garble",
         garbled(faults(1, false, -1), 0x000000050000000F),
         spliced(clean, 3, static_cast<std::uint8_t>(sum ^ 0x20)),
         {false, false, true, true}},
        // The wrong checksum is worked out after the garbled bit, so the two
        // never cancel; a bit garbled in the checksum itself is written over.
        {"garble, bad checksum",
         garbled(faults(-1, true, -1), 0x0000000000000004),
         clearedBumped,
         {true, false, true, false}},
        {"garbled checksum, bad checksum",
         garbled(faults(-1, true, -1), 0x0000000000000042),
         bumped,
         {true, false, false, false}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> reply = clean;
        const ReplyEffects effects = shapeReply(reply, true, c.faults);
        EXPECT_EQ(reply, c.expected) << c.what;
        EXPECT_EQ(effects.badChecksum, c.effects.badChecksum) << c.what;
        EXPECT_EQ(effects.truncated, c.effects.truncated) << c.what;
        EXPECT_EQ(effects.garbled, c.effects.garbled) << c.what;
        EXPECT_EQ(effects.inserted, c.effects.inserted) << c.what;
    }
}

// The stray byte is the top eight bits of the draw, so 0xAB followed by zeros gives 0xAB. Deciding
// twice for seed 9 and request 4 must fill in the same draw.
TEST(ShapeReply, StrayByteFollowsTheDraw) {
    RequestFaults f;
    f.draw = 0xAB00000000000000;
    EXPECT_EQ(strayByte(f), 0xAB);
    const RequestFaults a = decideRequestFaults({rule(FaultKind::Stray)}, 9, 4);
    const RequestFaults b = decideRequestFaults({rule(FaultKind::Stray)}, 9, 4);
    EXPECT_EQ(strayByte(a), strayByte(b));
}

}  // namespace
}  // namespace ecm::sim

namespace ecm::sim {
namespace {

// garble:byte=B flips a bit of the reply's byte B, and goes with garble alone.
TEST(ShapeReply, GarbleByteChoosesTheByteItFlips) {
    const Result<FaultRule> everyFifth = parseFaultRule("garble:byte=2:every=5");
    ASSERT_TRUE(everyFifth) << everyFifth.problem();
    EXPECT_EQ(everyFifth->garbleByte, 2);
    EXPECT_EQ(everyFifth->every, 5);
    // Bytes are counted from 1, so 0 is out of range. The longest reply built here is a memory
    // read with its checksum, 3 + 64 + 1 = 68 bytes, and 69 is one past it.
    for (std::string_view bad : {"garble:byte=0", "garble:byte=69", "insert=3:byte=2"}) {
        EXPECT_FALSE(parseFaultRule(bad)) << bad;
    }
    const Result<FaultRule> parsedRule = parseFaultRule("garble:byte=2");
    ASSERT_TRUE(parsedRule) << parsedRule.problem();
    // Hides the helper function of the same name for the rest of this test, and refers into
    // parsedRule, which has to outlive it.
    const FaultRule& rule = *parsedRule;
    // The request number changes the draw, so several requests show that the byte stays put
    // whatever is drawn.
    for (std::uint64_t request = 1; request <= 20; ++request) {
        const RequestFaults faults = decideRequestFaults({rule}, 7, request);
        std::vector<std::uint8_t> reply = dataStreamReply(DataBytes{});
        const std::vector<std::uint8_t> sent = reply;
        // The call inside the check is what alters the reply, so the loop below depends on it; the
        // untouched copy is taken just before.
        EXPECT_TRUE(shapeReply(reply, true, faults).garbled);
        for (std::size_t i = 0; i < reply.size(); ++i) {
            const int flipped = __builtin_popcount(static_cast<unsigned>(reply[i] ^ sent[i]));
            // Byte 2 is index 1, counted from the start of the header and not from the data.
            EXPECT_EQ(flipped, i == 1 ? 1 : 0) << i;
        }
    }
}

}  // namespace
}  // namespace ecm::sim
