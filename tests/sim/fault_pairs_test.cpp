// Every pair of fault rules on the simulator's core, over many seeds: the
// frames a reader that checks the sum would take must be the ones the ECM
// sent, whatever two faults strike one reply together.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "sim_core.h"

namespace ecm::sim {
namespace {

constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kStart = 1'000 * kMs;
constexpr std::uint64_t kSeeds = 1'000;
const std::vector<std::uint8_t> kDataRequest{0x80, 0x56, 0x01, 0x29};
constexpr std::uint16_t kBlockAddress = 0x1230;

// Each kind once, and the places and values where a kind acts differently:
// a cut inside the data, one that takes just the checksum, one that keeps the
// whole reply but an extra byte's worth; an extra byte at the front, inside,
// before and after the checksum, with each kind of value.
const char* const kRules[] = {
    "silent",
    "dead",
    "truncate=0",
    "truncate=10",
    "truncate=63",
    "truncate=64",
    "bad-checksum",
    "stray",
    "chatter",
    "garble",
    "insert=1",
    "insert=30",
    "insert=64",
    "insert=65",
    "insert=30:value=random",
    "insert=65:value=0x00",
};

FaultRule parsedRule(const char* text) {
    const Result<FaultRule> rule = parseFaultRule(text);
    EXPECT_TRUE(rule) << text << ": " << rule.problem();
    return rule ? *rule : FaultRule{};
}

// Data bytes for each seed, drawn once, so the checksums vary with the seed.
std::vector<DataBytes> seededPackets() {
    std::mt19937 draw(1);
    std::vector<DataBytes> packets(kSeeds + 1);
    for (DataBytes& data : packets) {
        for (std::uint8_t& b : data) b = static_cast<std::uint8_t>(draw());
    }
    return packets;
}

std::uint64_t faultsCounted(const SimStats& stats) {
    return std::accumulate(stats.faults.begin(), stats.faults.end(), std::uint64_t{0});
}

// What went onto the line for one request, from its arrival to the end of
// everything due: a stray byte, the echo, the reply, a byte of chatter.
std::vector<std::uint8_t> exchange(SimCore& core, const std::vector<std::uint8_t>& request,
                                   std::int64_t atNs) {
    chatterTick(core, atNs);
    for (const std::uint8_t b : request) receiveByte(core, b, atNs);
    std::vector<std::uint8_t> sent;
    while (outputPending(core)) {
        const std::vector<std::uint8_t> due = dueOutput(core, atNs);
        if (due.empty()) break;
        sent.insert(sent.end(), due.begin(), due.end());
        markSent(core, due.size());
    }
    return sent;
}

// The bytes after the request's echo, as a reader that sent it sees them.
std::vector<std::uint8_t> afterEcho(const std::vector<std::uint8_t>& sent,
                                    const std::vector<std::uint8_t>& request) {
    const auto echo = std::search(sent.begin(), sent.end(), request.begin(), request.end());
    if (echo == sent.end()) return {};
    return {echo + static_cast<std::ptrdiff_t>(request.size()), sent.end()};
}

// A reader that checks the sum takes a frame of exactly the reply's length
// with nothing after it, whose bytes sum to 0 mod 256.
bool checksOut(const std::vector<std::uint8_t>& frame, std::size_t replyLength) {
    return frame.size() == replyLength &&
           std::accumulate(frame.begin(), frame.end(), 0u) % 256 == 0;
}

struct Exchange {
    std::vector<std::uint8_t> request;
    std::vector<std::uint8_t> clean;  // the reply as the ECM sends it
};

std::uint64_t badChecksums(const SimStats& stats) {
    return stats.faults[static_cast<std::size_t>(FaultKind::BadChecksum)];
}

// One seed of one pair, both exchanges, on an unpaced line: a frame the
// simulator counted no fault for is the clean reply; a frame that checks out
// is the clean reply; a reply whose checksum the simulator made wrong never
// checks out.
void checkPair(const char* first, const char* second, std::uint64_t seed, const DataBytes& packet,
               const MemoryImage& image) {
    SimConfig config;
    config.baud = 0;
    config.trailingChecksum = true;
    config.mirrorRam = false;
    config.faults = {parsedRule(first), parsedRule(second)};
    config.seed = seed;
    SimCore core = makeCore(config, fixedSource(packet), image, kStart);
    const auto blockRequest = memoryReadRequest(kBlockAddress);
    const Exchange exchanges[] = {
        {kDataRequest, dataStreamReply(packet)},
        {{blockRequest.begin(), blockRequest.end()}, memoryReadReply(image, kBlockAddress, true)},
    };
    std::int64_t atNs = kStart;
    for (const Exchange& x : exchanges) {
        const SimStats before = core.stats;
        const std::vector<std::uint8_t> frame =
            afterEcho(exchange(core, x.request, atNs), x.request);
        atNs += kChatterIntervalNs;  // a chatter tick for each exchange
        const std::string what = std::string(first) + " + " + second + ", seed " +
                                 std::to_string(seed) +
                                 (x.request == kDataRequest ? ", data stream" : ", memory read");
        if (faultsCounted(core.stats) == faultsCounted(before)) {
            ASSERT_EQ(frame, x.clean) << what << ": no fault counted";
        }
        if (checksOut(frame, x.clean.size())) {
            ASSERT_EQ(frame, x.clean) << what << ": a wrong frame checks out";
        }
        if (badChecksums(core.stats) > badChecksums(before)) {
            ASSERT_FALSE(checksOut(frame, x.clean.size())) << what << ": the bad checksum is good";
        }
    }
}

// Each pair, a rule with itself too, both striking every request.
TEST(FaultPairs, NoTwoFaultsMakeAWrongFrameCheckOut) {
    const std::vector<DataBytes> packets = seededPackets();
    const MemoryImage image = builtInImage(0x30, 0x31, packets[0]);
    for (std::size_t first = 0; first < std::size(kRules); ++first) {
        for (std::size_t second = first; second < std::size(kRules); ++second) {
            for (std::uint64_t seed = 1; seed <= kSeeds; ++seed) {
                checkPair(kRules[first], kRules[second], seed, packets[seed], image);
                if (HasFatalFailure()) return;
            }
        }
    }
}

}  // namespace
}  // namespace ecm::sim
