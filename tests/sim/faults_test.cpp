#include "faults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <set>
#include <vector>

#include "protocol.h"

namespace ecm::sim {
namespace {

TEST(FaultRules, ParseKindsAndFrequencies) {
    struct Case {
        const char* text;
        FaultKind kind;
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
        FaultRule rule;
        std::string reason;
        ASSERT_TRUE(parseFaultRule(c.text, rule, reason)) << c.text << ": " << reason;
        EXPECT_EQ(rule.kind, c.kind) << c.text;
        EXPECT_EQ(rule.truncateAfter, c.truncateAfter) << c.text;
        EXPECT_EQ(rule.every, c.every) << c.text;
        EXPECT_EQ(rule.rate, c.rate) << c.text;
    }
}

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
        FaultRule rule;
        std::string reason;
        EXPECT_FALSE(parseFaultRule(text, rule, reason)) << text;
        EXPECT_FALSE(reason.empty()) << text;
    }
}

FaultRule rule(FaultKind kind, int every = 0, double rate = -1) {
    FaultRule r;
    r.kind = kind;
    r.every = every;
    r.rate = rate;
    return r;
}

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

TEST(FaultDecisions, RateZeroNeverAndOneAlways) {
    for (std::uint64_t n = 1; n <= 500; ++n) {
        EXPECT_FALSE(faultStrikes(rule(FaultKind::Stray, 0, 0), 0, 1, n));
        EXPECT_TRUE(faultStrikes(rule(FaultKind::Stray, 0, 1), 0, 1, n));
        EXPECT_TRUE(faultStrikes(rule(FaultKind::Stray), 0, 1, n));
    }
}

TEST(FaultDecisions, RulesCombinePerRequest) {
    FaultRule cutLong;
    ASSERT_TRUE([&] {
        std::string r;
        return parseFaultRule("truncate=20", cutLong, r);
    }());
    FaultRule cutShort;
    ASSERT_TRUE([&] {
        std::string r;
        return parseFaultRule("truncate=5:every=2", cutShort, r);
    }());
    const std::vector<FaultRule> rules{rule(FaultKind::Stray, 2), cutLong, cutShort,
                                       rule(FaultKind::Chatter)};
    const RequestFaults odd = decideRequestFaults(rules, 1, 1);
    EXPECT_FALSE(odd.stray);
    EXPECT_EQ(odd.truncateAfter, 20);
    const RequestFaults even = decideRequestFaults(rules, 1, 2);
    EXPECT_TRUE(even.stray);
    EXPECT_EQ(even.truncateAfter, 5);  // the shorter cut wins
    EXPECT_FALSE(even.silent || even.dead || even.garble || even.badChecksum);
    // Chatter is not a request fault.
    EXPECT_FALSE(chatterStrikes({rule(FaultKind::Silent)}, 1, 1));
    EXPECT_TRUE(chatterStrikes(rules, 1, 1));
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
        bool hasChecksum;
        std::size_t size;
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
    garble.draw = 0x0000000500000002;  // byte (draw mod 67) = 33, bit (draw >> 32) mod 8 = 5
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
        if (c.effects.badChecksum) {
            EXPECT_EQ(reply.back(), static_cast<std::uint8_t>(clean.back() + 1)) << c.what;
        } else {
            EXPECT_EQ(flippedBits, expectedFlips) << c.what;
        }
    }
    std::vector<std::uint8_t> reply = clean;
    shapeReply(reply, true, garble);
    EXPECT_EQ(reply[33], clean[33] ^ 0x20);
}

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
