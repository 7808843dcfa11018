#include "sim_core.h"

#include <gtest/gtest.h>

#include <bit>
#include <numeric>
#include <vector>

namespace ecm::sim {
namespace {

constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kStart = 1'000 * kMs;
const std::vector<std::uint8_t> kDataRequest{0x80, 0x56, 0x01, 0x29};

// A byte as it left the simulated line, with its time on the fake clock.
struct Sent {
    std::int64_t atNs;
    std::uint8_t value;
};

DataBytes packet() {
    DataBytes d{};
    for (std::size_t i = 0; i < d.size(); ++i) d[i] = static_cast<std::uint8_t>(0x30 + i);
    return d;
}

SimCore core(SimConfig config = {}, DataSource source = fixedSource(packet())) {
    const MemoryImage image = builtInImage(0x30, 0x31, firstDataBytes(source));
    return makeCore(std::move(config), std::move(source), image, kStart);
}

void receive(SimCore& c, const std::vector<std::uint8_t>& bytes, std::int64_t atNs) {
    for (std::uint8_t b : bytes) receiveByte(c, b, atNs);
}

// Runs the fake clock from wake-up to wake-up, sending whatever is due, until
// nothing is left to send before `untilNs`.
std::vector<Sent> drain(SimCore& c, std::int64_t untilNs) {
    std::vector<Sent> sent;
    while (outputPending(c)) {
        const std::optional<std::int64_t> wake = nextWakeNs(c);
        if (!wake || *wake > untilNs) break;
        const std::vector<std::uint8_t> due = dueOutput(c, *wake);
        for (std::uint8_t b : due) sent.push_back({*wake, b});
        markSent(c, due.size());
    }
    return sent;
}

std::vector<std::uint8_t> values(const std::vector<Sent>& sent) {
    std::vector<std::uint8_t> v;
    for (const Sent& s : sent) v.push_back(s.value);
    return v;
}

std::vector<std::uint8_t> echoAndReply(const std::vector<std::uint8_t>& request,
                                       const std::vector<std::uint8_t>& reply) {
    std::vector<std::uint8_t> all = request;
    all.insert(all.end(), reply.begin(), reply.end());
    return all;
}

TEST(SimCore, PacedExchangeTakesSeventyOneByteTimesPlusLatency) {
    SimConfig config;
    config.latencyNs = 5 * kMs;
    SimCore c = core(config);
    receive(c, kDataRequest, kStart);
    const std::vector<Sent> sent = drain(c, kStart + 1'000 * kMs);
    ASSERT_EQ(values(sent), echoAndReply(kDataRequest, dataStreamReply(packet())));
    // Echo byte k at start + k byte times; the reply after the turnaround.
    for (std::int64_t k = 1; k <= 4; ++k) {
        EXPECT_EQ(sent[static_cast<std::size_t>(k - 1)].atNs, kStart + burstOffsetNs(k, kLineBaud));
    }
    const std::int64_t replyStart = kStart + burstOffsetNs(4, kLineBaud) + 5 * kMs;
    for (std::int64_t j = 1; j <= 67; ++j) {
        EXPECT_EQ(sent[static_cast<std::size_t>(3 + j)].atNs,
                  replyStart + burstOffsetNs(j, kLineBaud));
    }
    EXPECT_NEAR(static_cast<double>(sent.back().atNs - kStart), 71 * 1.220703125e6 + 5e6, 2.0);
}

TEST(SimCore, NoEchoAndUnpacedLines) {
    struct Case {
        const char* what;
        bool echo;
        unsigned baud;
        std::size_t bytes;
        std::int64_t lastAtNs;
    };
    const Case cases[] = {
        {"no echo, paced", false, kLineBaud, 67, kStart + 2 * kMs + burstOffsetNs(67, kLineBaud)},
        {"echo, fast", true, 0, 71, kStart + 2 * kMs},
        {"no echo, fast", false, 0, 67, kStart + 2 * kMs},
    };
    for (const Case& k : cases) {
        SimConfig config;
        config.echo = k.echo;
        config.baud = k.baud;
        config.latencyNs = 2 * kMs;
        SimCore c = core(config);
        receive(c, kDataRequest, kStart);
        const std::vector<Sent> sent = drain(c, kStart + 1'000 * kMs);
        ASSERT_EQ(sent.size(), k.bytes) << k.what;
        EXPECT_EQ(sent.back().atNs, k.lastAtNs) << k.what;
        EXPECT_EQ(sent[sent.size() - 67].value, 0x80) << k.what;
    }
}

TEST(SimCore, RequestSplitOverTimeIsEchoedAsItArrives) {
    SimCore c = core();
    receive(c, {0x80, 0x56}, kStart);
    const std::vector<Sent> first = drain(c, kStart + 100 * kMs);
    EXPECT_EQ(values(first), (std::vector<std::uint8_t>{0x80, 0x56}));
    receive(c, {0x01, 0x29}, kStart + 200 * kMs);
    const std::vector<Sent> rest = drain(c, kStart + 1'000 * kMs);
    ASSERT_EQ(rest.size(), 69u);
    EXPECT_EQ(rest[0].atNs, kStart + 200 * kMs + burstOffsetNs(1, kLineBaud));  // a new burst
    EXPECT_EQ(c.stats.dataStreamRequests, 1u);
}

TEST(SimCore, ByteArrivingDuringAReplyIsEchoedNext) {
    SimCore c = core();
    receive(c, kDataRequest, kStart);
    const std::vector<Sent> early = drain(c, kStart + burstOffsetNs(14, kLineBaud));
    ASSERT_EQ(early.size(), 14u);  // 4 echo + 10 reply bytes
    receive(c, {0x42}, early.back().atNs);
    const std::vector<Sent> rest = drain(c, kStart + 1'000 * kMs);
    ASSERT_EQ(rest.size(), 58u);
    const std::vector<std::uint8_t> got = values(rest);
    EXPECT_EQ(got[0], 0x42);
    EXPECT_NEAR(static_cast<double>(rest[0].atNs - early.back().atNs), 1220703.125,
                1.0);  // no pause
    const std::vector<std::uint8_t> reply = dataStreamReply(packet());
    EXPECT_EQ(std::vector<std::uint8_t>(got.begin() + 1, got.end()),
              std::vector<std::uint8_t>(reply.begin() + 10, reply.end()));
    EXPECT_EQ(c.stats.unknownBytes, 1u);
}

TEST(SimCore, IgnoredInputIsStillEchoed) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::uint64_t badChecksums;
        std::uint64_t unknown;
    };
    const Case cases[] = {
        {"wrong checksum", {0x80, 0x56, 0x01, 0x2A}, 1, 0},
        {"memory read, wrong checksum", {0x80, 0x58, 0x02, 0x00, 0x00, 0x27}, 1, 0},
        {"garbage", {0x01, 0x02, 0x80, 0x99}, 0, 4},
    };
    for (const Case& k : cases) {
        SimCore c = core();
        receive(c, k.bytes, kStart);
        EXPECT_EQ(values(drain(c, kStart + 1'000 * kMs)), k.bytes) << k.what;
        EXPECT_EQ(c.stats.badChecksumRequests, k.badChecksums) << k.what;
        EXPECT_EQ(c.stats.unknownBytes, k.unknown) << k.what;
        EXPECT_EQ(c.stats.repliesSent, 0u) << k.what;
        EXPECT_EQ(c.requestsHandled, 0u) << k.what;
    }
}

TEST(SimCore, MemoryReadServesTheImageAndRamFollowsTheEngine) {
    SimConfig config;
    config.baud = 0;
    SimCore c = core(config, engineSource(Scenario::Drive, kStart));
    const MemoryImage atStart = c.image;
    const auto request = memoryReadRequest(0x8000);
    receive(c, {request.begin(), request.end()}, kStart);
    const std::vector<std::uint8_t> prom = values(drain(c, kStart));
    EXPECT_EQ(prom, echoAndReply({request.begin(), request.end()},
                                 memoryReadReply(atStart, 0x8000, false)));

    // Ten seconds later the RAM mirror shows the engine as it is then.
    const auto ram = memoryReadRequest(0x0000);
    receive(c, {ram.begin(), ram.end()}, kStart + 10'000 * kMs);
    const std::vector<std::uint8_t> sent = values(drain(c, kStart + 10'000 * kMs));
    ASSERT_EQ(sent.size(), 6u + 67u);
    const std::vector<std::uint8_t> block(sent.begin() + 9, sent.end());
    EXPECT_NE(block, std::vector<std::uint8_t>(atStart.begin(), atStart.begin() + 64));
    EXPECT_NEAR(block[52], 10, 1);  // running time, low byte: about 10 s
    EXPECT_EQ(c.stats.memoryReadRequests, 2u);
}

TEST(SimCore, LoadedImageIsServedUnchanged) {
    SimConfig config;
    config.baud = 0;
    config.mirrorRam = false;
    config.trailingChecksum = true;
    MemoryImage image{};
    for (std::size_t a = 0; a < image.size(); ++a) image[a] = static_cast<std::uint8_t>(a >> 4);
    SimCore c = makeCore(config, engineSource(Scenario::Drive, kStart), image, kStart);
    const auto request = memoryReadRequest(0xFFF0);
    receive(c, {request.begin(), request.end()}, kStart + 5'000 * kMs);
    const std::vector<std::uint8_t> sent = values(drain(c, kStart + 5'000 * kMs));
    EXPECT_EQ(sent,
              echoAndReply({request.begin(), request.end()}, memoryReadReply(image, 0xFFF0, true)));
    EXPECT_EQ(std::accumulate(sent.begin() + 6, sent.end(), 0u) % 256, 0u);
}

TEST(SimCore, ReplayRowsGoOutInTurnAndLoop) {
    DataBytes a{};
    DataBytes b{};
    a.fill(0x11);
    b.fill(0x22);
    SimConfig config;
    config.baud = 0;
    SimCore c = core(config, replaySource({a, b}));
    std::vector<std::uint8_t> firstDataBytes;
    for (int poll = 0; poll < 3; ++poll) {
        receive(c, kDataRequest, kStart);
        const std::vector<std::uint8_t> sent = values(drain(c, kStart));
        ASSERT_EQ(sent.size(), 71u);
        firstDataBytes.push_back(sent[7]);
    }
    EXPECT_EQ(firstDataBytes, (std::vector<std::uint8_t>{0x11, 0x22, 0x11}));
}

std::vector<std::uint8_t> exchange(SimCore& c, std::int64_t atNs) {
    receive(c, kDataRequest, atNs);
    return values(drain(c, atNs));
}

FaultRule faultRule(const char* text) {
    const Result<FaultRule> rule = parseFaultRule(text);
    EXPECT_TRUE(rule) << text << ": " << rule.problem();
    return rule ? *rule : FaultRule{};
}

TEST(SimCore, FaultsShapeWhatGoesOnTheLine) {
    const std::vector<std::uint8_t> clean = echoAndReply(kDataRequest, dataStreamReply(packet()));
    struct Case {
        const char* fault;
        std::size_t bytes;       // on the line for one exchange
        std::size_t firstReply;  // where the reply header starts
        FaultKind counted;
    };
    const Case cases[] = {
        {"silent", 4, 4, FaultKind::Silent},  // echo only
        {"dead", 0, 0, FaultKind::Dead},      // nothing at all
        {"truncate=10", 4 + 3 + 10, 4, FaultKind::Truncate},
        {"bad-checksum", 71, 4, FaultKind::BadChecksum},
        {"stray", 72, 5, FaultKind::Stray},  // one byte ahead of the echo
        {"garble", 71, 4, FaultKind::Garble},
        {"insert=30", 72, 4, FaultKind::Insert},
    };
    for (const Case& k : cases) {
        SimConfig config;
        config.baud = 0;
        config.seed = 5;
        config.faults = {faultRule(k.fault)};
        SimCore c = core(config);
        const std::vector<std::uint8_t> sent = exchange(c, kStart);
        ASSERT_EQ(sent.size(), k.bytes) << k.fault;
        EXPECT_EQ(c.stats.faults[static_cast<std::size_t>(k.counted)], 1u) << k.fault;
        EXPECT_EQ(totalFaults(c.stats), 1u) << k.fault;
        EXPECT_EQ(c.requestsHandled, 1u) << k.fault;
        if (k.bytes == 0) continue;
        // The echo itself is never touched.
        EXPECT_EQ(std::vector<std::uint8_t>(sent.begin() + static_cast<long>(k.firstReply) - 4,
                                            sent.begin() + static_cast<long>(k.firstReply)),
                  kDataRequest)
            << k.fault;
        const std::vector<std::uint8_t> reply(sent.begin() + static_cast<long>(k.firstReply),
                                              sent.end());
        const std::vector<std::uint8_t> cleanReply(clean.begin() + 4, clean.end());
        const unsigned replySum = std::accumulate(reply.begin(), reply.end(), 0u);
        if (k.counted == FaultKind::BadChecksum || k.counted == FaultKind::Garble) {
            EXPECT_NE(replySum % 256, 0u) << k.fault;  // the monitor's test fails
        }
        if (k.counted == FaultKind::Stray || k.counted == FaultKind::Truncate) {
            EXPECT_TRUE(std::equal(reply.begin(), reply.end(), cleanReply.begin())) << k.fault;
        }
    }
}

SimCore coreWithFaults(std::vector<const char*> faults, bool trailingChecksum = false) {
    SimConfig config;
    config.baud = 0;
    config.trailingChecksum = trailingChecksum;
    for (const char* text : faults) config.faults.push_back(faultRule(text));
    return core(config);
}

std::size_t faultCount(const SimCore& c, FaultKind kind) {
    return c.stats.faults[static_cast<std::size_t>(kind)];
}

// What the extra byte is for: a monitor that reads exactly the 71 bytes of a
// data-stream exchange gets a frame whose checksum checks out, shifted from
// byte P on, and the real checksum byte is left over for the next poll.
TEST(SimCore, ReaderTakingSeventyOneBytesGetsAFrameThatChecksOut) {
    const std::vector<std::uint8_t> reply = dataStreamReply(packet());
    const std::uint8_t checksum = reply.back();
    struct Case {
        const char* fault;
        std::size_t at;  // where the extra byte goes out, counting the echo
        int value;       // -1: the checksum, the default
    };
    const Case cases[] = {
        // The default value, from right after the header to past the checksum.
        {"insert=1", 7, -1},
        {"insert=40", 46, -1},
        {"insert=64", 70, -1},
        {"insert=65", 71, -1},
        // A fixed value, given before or after the frequency.
        {"insert=20:value=0x55:every=1", 26, 0x55},
        {"insert=20:every=1:value=85", 26, 0x55},
    };
    for (const Case& k : cases) {
        SimCore c = coreWithFaults({k.fault});
        const std::vector<std::uint8_t> sent = exchange(c, kStart);
        ASSERT_EQ(sent.size(), 72u) << k.fault;
        EXPECT_EQ(sent[k.at], k.value < 0 ? checksum : k.value) << k.fault;
        std::vector<std::uint8_t> without = sent;
        without.erase(without.begin() + static_cast<long>(k.at));
        EXPECT_EQ(without, echoAndReply(kDataRequest, reply)) << k.fault;
        const std::vector<std::uint8_t> frame(sent.begin() + 4, sent.begin() + 71);
        const unsigned frameSum = std::accumulate(frame.begin(), frame.end(), 0u);
        EXPECT_EQ(frameSum % 256 == 0, k.value < 0 || k.value == checksum) << k.fault;
        EXPECT_EQ(sent.back(), checksum) << k.fault;  // the real one trails (or the extra one)
        EXPECT_EQ(faultCount(c, FaultKind::Insert), 1u) << k.fault;
        EXPECT_EQ(c.stats.repliesSent, 1u) << k.fault;
        EXPECT_NE(formatStats(c.stats).find("fault_insert=1\n"), std::string::npos) << k.fault;
    }
}

TEST(SimCore, ReplyFaultsStrikeMemoryReadsToo) {
    const auto request = memoryReadRequest(0x8000);
    struct Case {
        const char* fault;
        bool trailingChecksum;
        FaultKind counted;
        std::size_t insertedAt;  // in the reply, for insert
    };
    const Case cases[] = {
        // One bit of the 64 bytes or the trailing checksum flips.
        {"garble", false, FaultKind::Garble, 0},
        {"garble", true, FaultKind::Garble, 0},
        // One byte more, worked out alike with or without the trailing checksum.
        {"insert=65", false, FaultKind::Insert, 3 + 64},
        {"insert=65", true, FaultKind::Insert, 3 + 64},
        {"insert=1", true, FaultKind::Insert, 3},
    };
    for (const Case& k : cases) {
        SimCore c = coreWithFaults({k.fault}, k.trailingChecksum);
        const std::vector<std::uint8_t> clean =
            memoryReadReply(c.image, 0x8000, k.trailingChecksum);
        receive(c, {request.begin(), request.end()}, kStart);
        const std::vector<std::uint8_t> sent = values(drain(c, kStart));
        EXPECT_EQ(faultCount(c, k.counted), 1u) << k.fault;
        EXPECT_EQ(c.stats.memoryReadRequests, 1u) << k.fault;
        ASSERT_TRUE(std::equal(request.begin(), request.end(), sent.begin())) << k.fault;
        const std::vector<std::uint8_t> reply(sent.begin() + 6, sent.end());
        if (k.counted == FaultKind::Garble) {
            ASSERT_EQ(reply.size(), clean.size()) << k.fault;
            int flippedBits = 0;
            for (std::size_t i = 0; i < reply.size(); ++i) {
                flippedBits += std::popcount(static_cast<unsigned>(reply[i] ^ clean[i]));
            }
            EXPECT_EQ(flippedBits, 1) << k.fault;
            continue;
        }
        ASSERT_EQ(reply.size(), clean.size() + 1) << k.fault;
        const std::uint8_t frameChecksum = zeroSumChecksum(std::span(clean).first(3 + 64));
        EXPECT_EQ(reply[k.insertedAt], frameChecksum) << k.fault;
        // With the trailing checksum, the usual 68 bytes check out.
        if (k.trailingChecksum) {
            EXPECT_EQ(std::accumulate(reply.begin(), reply.begin() + 68, 0u) % 256, 0u) << k.fault;
        }
    }
}

// A truncation counts the extra byte as sent; an extra byte cut off was never
// sent and is not counted.
TEST(SimCore, InsertCountsOnlyWhenItsByteGoesOut) {
    struct Case {
        std::vector<const char*> faults;
        std::size_t bytes;
        std::size_t inserts;
    };
    const Case cases[] = {
        {{"insert=5", "truncate=10"}, 4 + 3 + 10, 1},
        {{"truncate=10", "insert=20"}, 4 + 3 + 10, 0},
        {{"insert=5", "silent"}, 4, 0},
    };
    for (const Case& k : cases) {
        SimCore c = coreWithFaults(k.faults);
        EXPECT_EQ(exchange(c, kStart).size(), k.bytes) << k.faults[0] << " " << k.faults[1];
        EXPECT_EQ(faultCount(c, FaultKind::Insert), k.inserts) << k.faults[0] << " " << k.faults[1];
    }
}

TEST(SimCore, EveryNFaultsCountWholeRequestsOnly) {
    SimConfig config;
    config.baud = 0;
    config.faults = {faultRule("silent:every=2")};
    SimCore c = core(config);
    std::vector<std::size_t> sizes;
    for (int poll = 0; poll < 4; ++poll) {
        receive(c, {0x13, 0x80, 0x56, 0x01, 0x28}, kStart);  // garbage and a bad checksum between
        drain(c, kStart);
        sizes.push_back(exchange(c, kStart).size());
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{71, 4, 71, 4}));
    EXPECT_EQ(c.stats.faults[static_cast<std::size_t>(FaultKind::Silent)], 2u);
}

TEST(SimCore, SeededRandomFaultsRepeat) {
    const auto pattern = [](std::uint64_t seed) {
        SimConfig config;
        config.baud = 0;
        config.seed = seed;
        config.faults = {faultRule("silent:rate=0.5")};
        SimCore c = core(config);
        std::vector<std::size_t> sizes;
        for (int poll = 0; poll < 40; ++poll) sizes.push_back(exchange(c, kStart).size());
        return sizes;
    };
    EXPECT_EQ(pattern(11), pattern(11));
    EXPECT_NE(pattern(11), pattern(12));
}

TEST(SimCore, ChatterGoesAtOnceOnAQuietLineAndNeverIntoAHalfRequest) {
    SimConfig config;
    config.baud = 0;
    config.faults = {faultRule("chatter")};
    SimCore c = core(config);
    // Quiet for 350 ms: ticks at 100, 200 and 300 ms.
    std::vector<std::uint8_t> idle;
    for (std::int64_t t = kStart; t <= kStart + 350 * kMs; t += kMs) {
        chatterTick(c, t);
        for (std::uint8_t b : values(drain(c, t))) idle.push_back(b);
    }
    EXPECT_EQ(idle.size(), 3u);
    EXPECT_EQ(idle[0], chatterByte(1, 1));
    // Half a request leaves the line busy: no chatter however long it waits.
    receive(c, {0x80, 0x56}, kStart + 400 * kMs);
    drain(c, kStart + 400 * kMs);
    chatterTick(c, kStart + 900 * kMs);
    EXPECT_FALSE(outputPending(c));
    EXPECT_EQ(c.stats.faults[static_cast<std::size_t>(FaultKind::Chatter)], 3u);
}

// Runs the fake clock from wake-up to wake-up up to `untilNs` as the I/O loop
// does: chatter ticks first, then whatever is due goes out.
std::vector<Sent> run(SimCore& c, std::int64_t untilNs) {
    std::vector<Sent> sent;
    for (std::optional<std::int64_t> wake = nextWakeNs(c); wake && *wake <= untilNs;
         wake = nextWakeNs(c)) {
        chatterTick(c, *wake);
        const std::vector<std::uint8_t> due = dueOutput(c, *wake);
        for (std::uint8_t b : due) sent.push_back({*wake, b});
        markSent(c, due.size());
    }
    return sent;
}

constexpr std::int64_t kTick = kChatterIntervalNs;
const std::int64_t kByteNs = burstOffsetNs(1, kLineBaud);

// A tick that comes due while an exchange is going out: its byte follows that
// exchange's last byte at once and goes ahead of anything later, never into
// a reply. Only tick 1 (at 100 ms) falls in these runs.
TEST(SimCore, ChatterDueDuringAnExchangeFollowsItsLastByte) {
    struct Arrival {
        std::int64_t atNs;
        std::vector<std::uint8_t> bytes;
    };
    struct Case {
        const char* what;
        const char* fault;  // besides chatter
        std::int64_t latencyNs;
        std::vector<Arrival> arrivals;
        std::size_t chatterAt;  // where the chatter byte goes out
        std::size_t total;
    };
    const std::vector<std::uint8_t> badRequest{0x80, 0x56, 0x01, 0x2A};
    std::vector<std::uint8_t> badThenGood = badRequest;
    badThenGood.insert(badThenGood.end(), kDataRequest.begin(), kDataRequest.end());
    const Case cases[] = {
        // After the reply's last byte, also when the tick falls in the turnaround.
        {"inside a reply",
         "garble:rate=0",
         0,
         {{kStart + kTick - 30 * kByteNs, kDataRequest}},
         71,
         72},
        {"in the turnaround",
         "garble:rate=0",
         20 * kMs,
         {{kStart + kTick - 10 * kMs, kDataRequest}},
         71,
         72},
        // After the last echo of a request that gets no reply.
        {"inside the echo of an unanswered request",
         "silent",
         0,
         {{kStart + kTick - 2 * kByteNs, kDataRequest}},
         4,
         5},
        // A half request is an exchange going out: the byte waits for its reply.
        {"between the halves of a request",
         "garble:rate=0",
         0,
         {{kStart + kTick - 5 * kMs, {0x80, 0x56}}, {kStart + kTick + 5 * kMs, {0x01, 0x29}}},
         71,
         72},
        // A silent request echoed during the reply ends first: still not
        // inside the reply.
        {"an unanswered request during the reply",
         "silent:every=2",
         0,
         {{kStart + kTick - 30 * kByteNs, kDataRequest}, {kStart + kTick + 5 * kMs, kDataRequest}},
         75,
         76},
        // Ahead of the echo of a request already waiting behind the exchange.
        {"ahead of the next request's echo",
         "garble:rate=0",
         0,
         {{kStart + kTick - 2 * kByteNs, badThenGood}},
         4,
         76},
    };
    for (const Case& k : cases) {
        SimConfig config;
        config.latencyNs = k.latencyNs;
        config.faults = {faultRule("chatter"), faultRule(k.fault)};
        SimCore c = core(config);
        std::vector<Sent> sent;
        for (const Arrival& a : k.arrivals) {
            for (const Sent& s : run(c, a.atNs)) sent.push_back(s);
            receive(c, a.bytes, a.atNs);
        }
        for (const Sent& s : run(c, kStart + 2 * kTick - kMs)) sent.push_back(s);
        ASSERT_EQ(sent.size(), k.total) << k.what;
        EXPECT_EQ(sent[k.chatterAt].value, chatterByte(1, 1)) << k.what;
        EXPECT_GE(sent[k.chatterAt].atNs, kStart + kTick) << k.what;
        EXPECT_NEAR(static_cast<double>(sent[k.chatterAt].atNs - sent[k.chatterAt - 1].atNs),
                    static_cast<double>(kByteNs), 1.0)
            << k.what;  // right after, no pause
        std::vector<std::uint8_t> without = values(sent);
        without.erase(without.begin() + static_cast<long>(k.chatterAt));
        SimCore plain = core(config);  // the same run without the chatter byte
        plain.config.faults = {faultRule(k.fault)};
        std::vector<std::uint8_t> expected;
        for (const Arrival& a : k.arrivals) {
            for (std::uint8_t b : values(run(plain, a.atNs))) expected.push_back(b);
            receive(plain, a.bytes, a.atNs);
        }
        for (std::uint8_t b : values(run(plain, kStart + 2 * kTick))) expected.push_back(b);
        EXPECT_EQ(without, expected) << k.what;
        EXPECT_EQ(faultCount(c, FaultKind::Chatter), 1u) << k.what;
    }
}

// ecmlink polling back to back leaves the line no quiet 100 ms, yet every
// tick that strikes puts its byte on the line, between two exchanges.
TEST(SimCore, ChatterWhilePolledBackToBackLandsBetweenExchanges) {
    const std::vector<std::uint8_t> oneExchange =
        echoAndReply(kDataRequest, dataStreamReply(packet()));
    struct Case {
        const char* fault;
        std::uint64_t every;
    };
    const Case cases[] = {{"chatter", 1}, {"chatter:every=3", 3}};
    for (const Case& k : cases) {
        SimConfig config;
        config.seed = 4;
        config.faults = {faultRule(k.fault)};
        SimCore c = core(config);
        // The monitor writes each request the moment the last byte of the one
        // before is in, for 120 exchanges (about ten seconds).
        constexpr std::size_t kPolls = 120;
        std::vector<Sent> sent;
        std::int64_t lastRequestNs = kStart;
        receive(c, kDataRequest, kStart);
        for (std::size_t ended = 0; ended < kPolls;) {
            const std::optional<std::int64_t> wake = nextWakeNs(c);
            ASSERT_TRUE(wake);
            chatterTick(c, *wake);
            const std::vector<std::uint8_t> due = dueOutput(c, *wake);
            for (std::uint8_t b : due) sent.push_back({*wake, b});
            markSent(c, due.size());
            if (!c.statsDue) continue;
            c.statsDue = false;
            if (++ended == kPolls) break;
            lastRequestNs = *wake;
            receive(c, kDataRequest, lastRequestNs);
        }
        // Whole exchanges, with nothing but the chatter bytes between them.
        const std::vector<std::uint8_t> bytes = values(sent);
        std::size_t exchanges = 0;
        std::uint64_t tick = k.every;
        for (std::size_t pos = 0; pos < sent.size();) {
            if (sent.size() - pos >= oneExchange.size() &&
                std::equal(oneExchange.begin(), oneExchange.end(),
                           bytes.begin() + static_cast<long>(pos))) {
                pos += oneExchange.size();
                ++exchanges;
                continue;
            }
            ASSERT_GT(pos, 0u) << k.fault;
            ASSERT_EQ(sent[pos].value, chatterByte(4, tick)) << k.fault << " at " << pos;
            const std::int64_t dueNs = kStart + static_cast<std::int64_t>(tick) * kTick;
            EXPECT_GE(sent[pos].atNs, dueNs) << k.fault << " tick " << tick;
            EXPECT_LE(sent[pos].atNs, dueNs + 72 * kByteNs) << k.fault << " tick " << tick;
            EXPECT_NEAR(static_cast<double>(sent[pos].atNs - sent[pos - 1].atNs),
                        static_cast<double>(kByteNs), 1.0)
                << k.fault << " tick " << tick;
            tick += k.every;
            ++pos;
        }
        EXPECT_EQ(exchanges, kPolls) << k.fault;
        // Every tick that struck before the last request is on the line.
        const std::uint64_t chattered = (tick - k.every) / k.every;
        EXPECT_EQ(chattered, static_cast<std::uint64_t>((lastRequestNs - kStart) / kTick) / k.every)
            << k.fault;
        EXPECT_GT(chattered, 30u / k.every) << k.fault;
        EXPECT_EQ(faultCount(c, FaultKind::Chatter), chattered) << k.fault;
    }
}

// --trailing-byte: one byte after every data-stream reply, one byte time
// after its checksum and ahead of the next request's echo, even when that
// request comes the moment the checksum is out; no fault, and none after a
// memory read.
TEST(SimCore, ATrailingByteFollowsEveryDataStreamReplyAheadOfTheNextEcho) {
    SimConfig config;
    config.trailingByte = 0x5A;
    SimCore c = core(config);
    std::vector<std::uint8_t> expected;
    const std::vector<std::uint8_t> oneExchange =
        echoAndReply(kDataRequest, dataStreamReply(packet()));
    std::vector<Sent> sent;
    receive(c, kDataRequest, kStart);
    for (int ended = 0; ended < 3;) {
        const std::optional<std::int64_t> wake = nextWakeNs(c);
        ASSERT_TRUE(wake);
        const std::vector<std::uint8_t> due = dueOutput(c, *wake);
        for (std::uint8_t b : due) sent.push_back({*wake, b});
        markSent(c, due.size());
        if (!c.statsDue) continue;
        c.statsDue = false;
        expected.insert(expected.end(), oneExchange.begin(), oneExchange.end());
        expected.push_back(0x5A);
        if (++ended < 3) receive(c, kDataRequest, *wake);  // at once, as a monitor would
    }
    const std::vector<Sent> rest = drain(c, kStart + 1'000 * kMs);
    sent.insert(sent.end(), rest.begin(), rest.end());
    ASSERT_EQ(values(sent), expected);
    for (std::size_t at = oneExchange.size(); at < sent.size(); at += oneExchange.size() + 1) {
        EXPECT_NEAR(static_cast<double>(sent[at].atNs - sent[at - 1].atNs),
                    static_cast<double>(kByteNs), 1.0)
            << at;
    }
    EXPECT_EQ(faultCount(c, FaultKind::Chatter), 0u);
    EXPECT_EQ(c.stats.bytesSent, expected.size());

    const std::vector<std::uint8_t> read{0x80, 0x58, 0x02, 0x00, 0x00, 0x26};
    receive(c, read, kStart + 2'000 * kMs);
    const std::vector<std::uint8_t> reply = values(drain(c, kStart + 3'000 * kMs));
    EXPECT_EQ(reply.size(), read.size() + 3 + 64);
}

// --memory-cut: the block's first read gets its header and K data bytes,
// and no request after it gets a reply; reads before it are whole.
TEST(SimCore, AMemoryCutAnswersTheBlockInPartThenNothing) {
    SimConfig config;
    config.memoryCut = MemoryCut{.block = 5, .kept = 11};
    SimCore c = core(config);
    const auto read = [](int block) {
        const std::array<std::uint8_t, 6> request =
            memoryReadRequest(static_cast<std::uint16_t>(block * 64));
        return std::vector<std::uint8_t>(request.begin(), request.end());
    };
    std::int64_t at = kStart;
    const auto exchange = [&](const std::vector<std::uint8_t>& request) {
        receive(c, request, at);
        at += 1'000 * kMs;
        return values(drain(c, at));
    };
    EXPECT_EQ(exchange(read(4)).size(), 6u + 3 + 64);
    const std::vector<std::uint8_t> cut = exchange(read(5));
    ASSERT_EQ(cut.size(), 6u + 3 + 11);
    EXPECT_EQ(cut[6 + 3], c.image[5 * 64]);
    EXPECT_EQ(cut.back(), c.image[5 * 64 + 10]);
    EXPECT_EQ(exchange(read(5)), read(5));  // the echo alone
    EXPECT_EQ(exchange(kDataRequest), kDataRequest);
}

TEST(SimCore, StatsCountBothWays) {
    SimCore c = core();
    receive(c, kDataRequest, kStart);
    drain(c, kStart + 1'000 * kMs);
    EXPECT_EQ(c.stats.bytesReceived, 4u);
    EXPECT_EQ(c.stats.bytesSent, 71u);
    EXPECT_EQ(c.stats.echoBytesSent, 4u);
    EXPECT_EQ(c.stats.repliesSent, 1u);
    EXPECT_NE(formatStats(c.stats).find("requests_data_stream=1\n"), std::string::npos);
    EXPECT_NE(formatStats(c.stats).find("fault_bad_checksum=0\n"), std::string::npos);
}

// Sends what is due at `atNs`; true when the stats became due with those bytes.
bool sendAt(SimCore& c, std::int64_t atNs) {
    const std::vector<std::uint8_t> due = dueOutput(c, atNs);
    markSent(c, due.size());
    const bool statsDue = c.statsDue;
    c.statsDue = false;
    return statsDue;
}

// The simulator stays awake for the byte that ends an exchange, and only for it.
TEST(SimCore, TheLastByteOfAnExchangeIsKnownBeforeItIsDue) {
    SimCore c = core();
    EXPECT_FALSE(nextByteEndsExchange(c));
    receive(c, kDataRequest, kStart);
    int lastOnes = 0;
    std::size_t sent = 0;
    while (outputPending(c)) {
        const bool last = nextByteEndsExchange(c);
        lastOnes += last ? 1 : 0;
        markSent(c, 1);
        ++sent;
        EXPECT_EQ(last, sent == 71) << sent;
    }
    EXPECT_EQ(lastOnes, 1);
    EXPECT_FALSE(nextByteEndsExchange(c));
}

TEST(SimCore, StatsAreDueOnceEachExchangesLastByteIsOut) {
    // A request arriving during a reply: the stats are due when the first
    // reply's last byte is out, and count the second request already.
    SimCore c = core();
    receive(c, kDataRequest, kStart);
    EXPECT_FALSE(c.statsDue);
    EXPECT_FALSE(sendAt(c, kStart + burstOffsetNs(30, kLineBaud)));
    receive(c, kDataRequest, kStart + burstOffsetNs(30, kLineBaud));
    EXPECT_FALSE(
        sendAt(c, kStart + burstOffsetNs(74, kLineBaud)));  // B's echo, one reply byte left
    EXPECT_TRUE(sendAt(c, kStart + burstOffsetNs(75, kLineBaud)));
    EXPECT_EQ(c.stats.dataStreamRequests, 2u);
    EXPECT_EQ(c.stats.repliesSent, 1u);
    EXPECT_TRUE(sendAt(c, kStart + 1'000 * kMs));
    EXPECT_EQ(c.stats.repliesSent, 2u);

    // Requests that get no reply end with their echo, or at once without one.
    struct Case {
        const char* what;
        bool echo;
        const char* fault;
        std::vector<std::uint8_t> bytes;
        bool dueAtOnce;
    };
    const Case cases[] = {
        {"silent, echoed", true, "silent", kDataRequest, false},
        {"wrong checksum, echoed", true, "garble", {0x80, 0x56, 0x01, 0x2A}, false},
        {"silent, no echo", false, "silent", kDataRequest, true},
        {"dead", true, "dead", kDataRequest, true},
    };
    for (const Case& k : cases) {
        SimConfig config;
        config.echo = k.echo;
        config.faults = {faultRule(k.fault)};
        SimCore quiet = core(config);
        receive(quiet, k.bytes, kStart);
        EXPECT_EQ(quiet.statsDue, k.dueAtOnce) << k.what;
        quiet.statsDue = false;
        if (k.dueAtOnce) continue;
        EXPECT_FALSE(sendAt(quiet, kStart + burstOffsetNs(3, kLineBaud))) << k.what;
        EXPECT_TRUE(sendAt(quiet, kStart + burstOffsetNs(4, kLineBaud))) << k.what;
    }
}

}  // namespace
}  // namespace ecm::sim
