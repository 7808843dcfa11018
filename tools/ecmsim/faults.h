// Fault injection. Each --fault rule names a kind and how often it strikes:
// on every occurrence, on every N-th, or at random with probability P. The
// random draw is a hash of (seed, rule, occurrence), so a seed repeats a run
// exactly whatever the timing, and the decisions are pure functions.
// Occurrences are requests (numbered from 1), or 100 ms ticks for chatter.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/failure.h"

namespace ecm::sim {

enum class FaultKind { Silent, Dead, Truncate, BadChecksum, Stray, Chatter, Garble, Insert };
inline constexpr int kFaultKinds = 8;

std::string_view faultName(FaultKind kind);

// --memory-cut: a memory block answered in part, then silence.
struct MemoryCut {
    int block = 0;  // 0-1023
    int kept = 0;   // data bytes sent, 0-63
};

// What an inserted byte is: by default the one that makes the shifted frame
// check out (see shapeReply), else value=V or value=random.
enum class InsertValue { FrameChecksum, Fixed, Random };

struct FaultRule {
    FaultKind kind = FaultKind::Silent;
    int truncateAfter = 0;  // truncate=K: bytes kept after the reply header
    int insertBefore = 0;   // insert=P: the reply's data byte the extra byte goes before
    InsertValue insertValue = InsertValue::FrameChecksum;
    std::uint8_t fixedValue = 0;  // value=V
    int garbleByte = 0;           // byte=B: the reply's byte garble flips a bit of (0: drawn)
    int every = 0;                // every=N (0: not given)
    double rate = -1;             // rate=P (negative: not given)
};

// "KIND[:every=N|:rate=P][:value=V][:byte=B]" with KIND silent, dead,
// truncate=K, bad-checksum, stray, chatter, garble or insert=P, the options
// after the kind in any order, value= (0-255, 0x hex, or random) only for
// insert and byte= (1-68, 1-3 the reply header) only for garble.
// A failure with the reason for anything else.
Result<FaultRule> parseFaultRule(std::string_view text);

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
    int truncateAfter = -1;                   // -1: whole reply
    int insertBefore = -1;                    // -1: no extra byte
    int garbleByte = 0;                       // the reply byte garbled, from 1 (0: drawn)
    std::optional<std::uint8_t> insertValue;  // nothing: the frame checksum
    std::uint64_t draw = 0;                   // picks the stray value and the garbled bit
};

RequestFaults decideRequestFaults(const std::vector<FaultRule>& rules, std::uint64_t seed,
                                  std::uint64_t requestNumber);

// Chatter on tick `tick` (from 1): whether a byte goes out, and which.
bool chatterStrikes(const std::vector<FaultRule>& rules, std::uint64_t seed, std::uint64_t tick);
std::uint8_t chatterByte(std::uint64_t seed, std::uint64_t tick);

std::uint8_t strayByte(const RequestFaults& faults);

// Which reply-changing faults took effect on one reply.
struct ReplyEffects {
    bool badChecksum = false;
    bool truncated = false;
    bool garbled = false;
    bool inserted = false;
};

// Applies insert, truncate, garble and bad-checksum (in that order) to a
// reply of header + data (+ checksum when `hasChecksum`). The extra byte goes
// before data byte P (the checksum of a data stream is its 64th), after the
// last byte when P is past the end; by default it is what the header and the
// data bytes need to sum to 0 mod 256, so a reader taking the usual length
// sees a frame that checks out. A truncation cuts only a reply the ECM sends
// longer than header + K bytes, and then sends header + K bytes, the extra
// byte counted as sent, so a cut reply is always shorter than a whole one. A
// garbled bit is chosen among the bytes that are still sent. The wrong
// checksum is worked out last, from the bytes as they then stand, so no
// other fault can make it right again. A fault whose byte is cut off (or, for
// a garbled checksum, written over) has no effect.
ReplyEffects shapeReply(std::vector<std::uint8_t>& reply, bool hasChecksum,
                        const RequestFaults& faults);

}  // namespace ecm::sim
