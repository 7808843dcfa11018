// Fault injection. Each --fault rule names a kind and how often it strikes:
// on every occurrence, on every N-th, or at random with probability P. The
// random draw is a hash of (seed, rule, occurrence), so a seed repeats a run
// exactly whatever the timing, and the decisions are pure functions.
// Occurrences are requests (numbered from 1), or idle ticks for chatter.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ecm::sim {

enum class FaultKind { Silent, Dead, Truncate, BadChecksum, Stray, Chatter, Garble };
inline constexpr int kFaultKinds = 7;

std::string_view faultName(FaultKind kind);

struct FaultRule {
    FaultKind kind = FaultKind::Silent;
    int truncateAfter = 0;  // truncate=K: bytes kept after the reply header
    int every = 0;          // every=N (0: not given)
    double rate = -1;       // rate=P (negative: not given)
};

// "KIND[:every=N|:rate=P]" with KIND silent, dead, truncate=K, bad-checksum,
// stray, chatter or garble. False with a reason for anything else.
bool parseFaultRule(std::string_view text, FaultRule& rule, std::string& reason);

// Whether rule number `ruleIndex` strikes on occurrence `n` (from 1).
bool faultStrikes(const FaultRule& rule, std::size_t ruleIndex, std::uint64_t seed,
                  std::uint64_t n);

// The faults that strike one request.
struct RequestFaults {
    bool silent = false;  // echo only
    bool dead = false;    // no echo, no reply
    bool badChecksum = false;
    bool stray = false;  // one unsolicited byte ahead of the echo
    bool garble = false;
    int truncateAfter = -1;  // -1: whole reply
    std::uint64_t draw = 0;  // picks the stray value and the garbled bit
};

RequestFaults decideRequestFaults(const std::vector<FaultRule>& rules, std::uint64_t seed,
                                  std::uint64_t requestNumber);

// Chatter on idle tick `tick` (from 1): whether a byte goes out, and which.
bool chatterStrikes(const std::vector<FaultRule>& rules, std::uint64_t seed, std::uint64_t tick);
std::uint8_t chatterByte(std::uint64_t seed, std::uint64_t tick);

std::uint8_t strayByte(const RequestFaults& faults);

// Which reply-changing faults took effect on one reply.
struct ReplyEffects {
    bool badChecksum = false;
    bool truncated = false;
    bool garbled = false;
};

// Applies bad-checksum, truncate and garble (in that order) to a reply of
// header + data (+ checksum when `hasChecksum`). A garbled bit is chosen
// among the bytes that are still sent.
ReplyEffects shapeReply(std::vector<std::uint8_t>& reply, bool hasChecksum,
                        const RequestFaults& faults);

}  // namespace ecm::sim
