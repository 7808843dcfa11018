#include "faults.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "protocol.h"

namespace ecm::sim {

namespace {

// Insert and truncate positions count from here: data byte P sits at index P + 2, so data byte 1
// is at index 3.
constexpr std::size_t kReplyHeader = 3;
constexpr int kLongestReply = 64;  // data bytes after the header, checksum included
constexpr int kLastInsertPlace = kLongestReply + 1;  // after the 64th byte
// Salt of the value=random draws, apart from the strike draws (salt: rule + 1).
constexpr std::uint64_t kInsertValueSalt = 0x1A5E'0000'0000;

struct KindName {
    FaultKind kind;
    std::string_view name;
};
// A missing row would be filled with Silent and an empty name, which parseKind would then accept
// for an empty text.
constexpr std::array<KindName, kFaultKinds> kKindNames{{{FaultKind::Silent, "silent"},
                                                        {FaultKind::Dead, "dead"},
                                                        {FaultKind::Truncate, "truncate"},
                                                        {FaultKind::BadChecksum, "bad-checksum"},
                                                        {FaultKind::Stray, "stray"},
                                                        {FaultKind::Chatter, "chatter"},
                                                        {FaultKind::Garble, "garble"},
                                                        {FaultKind::Insert, "insert"}}};

// splitmix64: a well-mixed 64-bit hash, enough for repeatable coin flips.
std::uint64_t mix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Mixing after each input keeps their roles apart, so salt 1 with n 2 is not the same draw as salt
// 2 with n 1. Two uses that share a salt would move in step, so a new kind of draw needs its own.
std::uint64_t draw(std::uint64_t seed, std::uint64_t salt, std::uint64_t n) {
    return mix(mix(mix(seed) ^ salt) ^ n);
}

// A uniform number in [0, 1) from the top 53 bits.
double unitInterval(std::uint64_t bits) {
    // The divisor is 2^53 and a double holds any 53-bit integer exactly, so the largest result
    // stays below 1. That makes rate=1 strike every time and rate=0 never.
    return static_cast<double>(bits >> 11) * (1.0 / 9007199254740992.0);
}

bool parseInt(std::string_view text, int low, int high, int& value, int base = 10) {
    int parsed = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed, base);
    // The whole text must be used up, so "12x" fails, as do an empty text and a number too large
    // for int. The caller's value stays untouched on failure.
    if (ec != std::errc{} || end != text.data() + text.size() || parsed < low || parsed > high) {
        return false;
    }
    value = parsed;
    return true;
}

bool parseRate(std::string_view text, double& value) {
    // from_chars for double is in libstdc++ from GCC 11 on.
    double parsed = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    // Written as a negated range test so that "nan", which from_chars accepts, is refused too: its
    // comparisons are all false.
    if (ec != std::errc{} || end != text.data() + text.size() || !(parsed >= 0 && parsed <= 1)) {
        return false;
    }
    value = parsed;
    return true;
}

// A byte as 0-255 or 0x00-0xFF.
bool parseByte(std::string_view text, std::uint8_t& value) {
    int parsed = 0;
    const bool hex = text.starts_with("0x") || text.starts_with("0X");
    // from_chars takes no 0x prefix even in base 16, so it is cut off first. A bare "0x" leaves an
    // empty text and fails; "010" is decimal ten.
    if (!parseInt(hex ? text.substr(2) : text, 0, 255, parsed, hex ? 16 : 10)) return false;
    value = static_cast<std::uint8_t>(parsed);
    return true;
}

// "NAME=N" with N from `low` to `high`.
bool parseCount(std::string_view text, std::string_view prefix, int low, int high, int& value) {
    return text.starts_with(prefix) && parseInt(text.substr(prefix.size()), low, high, value);
}

Status parseKind(std::string_view text, FaultRule& rule) {
    if (text.starts_with("truncate")) {
        rule.kind = FaultKind::Truncate;
        if (parseCount(text, "truncate=", 0, kLongestReply, rule.truncateAfter)) return {};
        return Failure{"truncate=K needs K from 0 to 64 (bytes kept after the reply header)"};
    }
    if (text.starts_with("insert")) {
        rule.kind = FaultKind::Insert;
        if (parseCount(text, "insert=", 1, kLastInsertPlace, rule.insertBefore)) return {};
        return Failure{
            "insert=P needs P from 1 to 65 (the reply's data byte the extra byte goes before)"};
    }
    for (const KindName& k : kKindNames) {
        if (k.name == text && k.kind != FaultKind::Truncate && k.kind != FaultKind::Insert) {
            rule.kind = k.kind;
            return {};
        }
    }
    return Failure{"unknown fault kind '" + std::string(text) +
                   "' (silent, dead, truncate=K, bad-checksum, stray, chatter, garble, insert=P)"};
}

Status parseValue(std::string_view text, FaultRule& rule) {
    if (rule.kind != FaultKind::Insert) {
        return Failure{"value=V only goes with insert=P"};
    }
    if (rule.insertValue != InsertValue::FrameChecksum) {
        return Failure{"value=V is given twice"};
    }
    if (text == "random") {
        rule.insertValue = InsertValue::Random;
        return {};
    }
    if (parseByte(text, rule.fixedValue)) {
        rule.insertValue = InsertValue::Fixed;
        return {};
    }
    return Failure{"value=V needs V from 0 to 255, 0x00 to 0xFF, or random"};
}

// garble's byte=B: the reply's byte B (from 1: 1 to 3 are the header) gets
// the flipped bit.
Status parseGarbleByte(std::string_view text, FaultRule& rule) {
    if (rule.kind != FaultKind::Garble) {
        return Failure{"byte=B only goes with garble"};
    }
    if (parseInt(text, 1, static_cast<int>(kReplyHeader) + kLongestReply + 1, rule.garbleByte))
        return {};
    return Failure{"byte=B needs B from 1 to 68 (the reply's byte, 1 to 3 its header)"};
}

// One ":name=value" after the kind.
Status parseOption(std::string_view text, FaultRule& rule) {
    const bool frequency = text.starts_with("every=") || text.starts_with("rate=");
    if (frequency && (rule.every > 0 || rule.rate >= 0)) {
        return Failure{"only one of every=N and rate=P may be given"};
    }
    if (text.starts_with("every=")) {
        if (parseInt(text.substr(6), 1, 1'000'000'000, rule.every)) return {};
        return Failure{"every=N needs a whole number N of 1 or more"};
    }
    if (text.starts_with("rate=")) {
        if (parseRate(text.substr(5), rule.rate)) return {};
        return Failure{"rate=P needs a probability P from 0 to 1"};
    }
    if (text.starts_with("value=")) return parseValue(text.substr(6), rule);
    if (text.starts_with("byte=")) return parseGarbleByte(text.substr(5), rule);
    return Failure{
        "after the fault kind only :every=N, :rate=P, :value=V or :byte=B may follow, not '" +
        std::string(text) + "'"};
}

// Grown by one and shifted by hand: vector::insert of a byte trips a false
// array-bounds warning in GCC 12 at -O2 (see protocol.cpp).
void insertAt(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint8_t value) {
    // `at` may be at most the old size; at that size nothing shifts and the byte is appended.
    // Otherwise the tail moves up from its last byte, so the overlap loses nothing: A B C with at
    // = 1 becomes A B B C, then A V B C.
    bytes.push_back(0);
    std::copy_backward(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end() - 1,
                       bytes.end());
    bytes[at] = value;
}

// The byte an insert rule sends, or nothing for the frame checksum, which
// only the reply knows.
std::optional<std::uint8_t> insertValue(const FaultRule& rule, std::size_t ruleIndex,
                                        std::uint64_t seed, std::uint64_t requestNumber) {
    switch (rule.insertValue) {
        case InsertValue::FrameChecksum:
            return std::nullopt;
        case InsertValue::Fixed:
            return rule.fixedValue;
        case InsertValue::Random:
            return static_cast<std::uint8_t>(
                draw(seed, kInsertValueSalt + ruleIndex + 1, requestNumber));
    }
    return std::nullopt;
}

// One more than the checksum that the bytes before `checksumAt`, as they now
// stand and without the extra byte, need: worked out after every other fault,
// so that none of them can make it right again.
std::uint8_t wrongChecksum(const std::vector<std::uint8_t>& reply, std::size_t checksumAt,
                           std::optional<std::size_t> insertedAt) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < checksumAt; ++i) {
        if (i != insertedAt) sum += reply[i];
    }
    return static_cast<std::uint8_t>(0x100 - sum % 0x100 + 1);
}

}  // namespace

std::string_view faultName(FaultKind kind) {
    for (const KindName& k : kKindNames) {
        if (k.kind == kind) return k.name;
    }
    return "?";
}

Result<FaultRule> parseFaultRule(std::string_view text) {
    FaultRule rule;
    std::size_t colon = text.find(':');
    if (Status kind = parseKind(text.substr(0, colon), rule); !kind) return kind.failure();
    while (colon != std::string_view::npos) {
        text = text.substr(colon + 1);
        colon = text.find(':');
        if (Status option = parseOption(text.substr(0, colon), rule); !option)
            return option.failure();
    }
    return rule;
}

bool faultStrikes(const FaultRule& rule, std::size_t ruleIndex, std::uint64_t seed,
                  std::uint64_t n) {
    // With every=3 this strikes on 3, 6 and 9. A rule with neither option falls through to the
    // last return and strikes each time.
    if (rule.every > 0) return n % static_cast<std::uint64_t>(rule.every) == 0;
    if (rule.rate >= 0) return unitInterval(draw(seed, ruleIndex + 1, n)) < rule.rate;
    return true;
}

RequestFaults decideRequestFaults(const std::vector<FaultRule>& rules, std::uint64_t seed,
                                  std::uint64_t requestNumber) {
    RequestFaults f;
    f.draw = draw(seed, 0, requestNumber);
    for (std::size_t i = 0; i < rules.size(); ++i) {
        const FaultRule& rule = rules[i];
        if (rule.kind == FaultKind::Chatter || !faultStrikes(rule, i, seed, requestNumber))
            continue;
        switch (rule.kind) {
            case FaultKind::Silent:
                f.silent = true;
                break;
            case FaultKind::Dead:
                f.dead = true;
                break;
            case FaultKind::BadChecksum:
                f.badChecksum = true;
                break;
            case FaultKind::Stray:
                f.stray = true;
                break;
            case FaultKind::Garble:
                f.garble = true;
                if (f.garbleByte == 0) f.garbleByte = rule.garbleByte;
                break;
            case FaultKind::Truncate:
                // Two truncations on one reply: the shorter one wins.
                if (f.truncateAfter < 0 || rule.truncateAfter < f.truncateAfter) {
                    f.truncateAfter = rule.truncateAfter;
                }
                break;
            case FaultKind::Insert:
                // One extra byte a reply: the rule given first places it.
                if (f.insertBefore < 0) {
                    f.insertBefore = rule.insertBefore;
                    f.insertValue = insertValue(rule, i, seed, requestNumber);
                }
                break;
            case FaultKind::Chatter:
                break;
        }
    }
    return f;
}

bool chatterStrikes(const std::vector<FaultRule>& rules, std::uint64_t seed, std::uint64_t tick) {
    for (std::size_t i = 0; i < rules.size(); ++i) {
        // Several chatter rules striking on one tick still give a single yes, and chatterByte
        // depends on no rule.
        if (rules[i].kind == FaultKind::Chatter && faultStrikes(rules[i], i, seed, tick))
            return true;
    }
    return false;
}

std::uint8_t chatterByte(std::uint64_t seed, std::uint64_t tick) {
    return static_cast<std::uint8_t>(draw(seed, 0xC4A7, tick));
}

std::uint8_t strayByte(const RequestFaults& faults) {
    return static_cast<std::uint8_t>(faults.draw >> 56);
}

ReplyEffects shapeReply(std::vector<std::uint8_t>& reply, bool hasChecksum,
                        const RequestFaults& faults) {
    ReplyEffects effects;
    if (reply.empty()) return effects;
    const std::size_t ecmBytes = reply.size();  // what the ECM sends, header included
    // Where the checksum and the extra byte stand, for a truncation to tell
    // whether it cut them off.
    std::optional<std::size_t> checksumAt;
    if (hasChecksum) checksumAt = reply.size() - 1;
    std::optional<std::size_t> insertedAt;
    // What the header and data bytes need to sum to 0 mod 256: a data
    // stream's own checksum, and for a memory read the same sum whether it
    // sends a trailing checksum or not.
    const std::uint8_t frameChecksum =
        zeroSumChecksum(std::span(reply).first(reply.size() - (hasChecksum ? 1 : 0)));

    if (faults.insertBefore > 0) {
        const std::size_t at = std::min(
            reply.size(), kReplyHeader + static_cast<std::size_t>(faults.insertBefore) - 1);
        insertAt(reply, at, faults.insertValue.value_or(frameChecksum));
        if (checksumAt && *checksumAt >= at) *checksumAt += 1;
        insertedAt = at;
        effects.inserted = true;
    }
    // Only a reply of the ECM's longer than the cut is cut, so a cut reply is
    // always shorter than a whole one, whatever byte was put in.
    if (faults.truncateAfter >= 0 &&
        kReplyHeader + static_cast<std::size_t>(faults.truncateAfter) < ecmBytes) {
        const std::size_t keep = kReplyHeader + static_cast<std::size_t>(faults.truncateAfter);
        reply.resize(keep);
        effects.truncated = true;
        // A checksum or an extra byte cut off with the rest is not sent.
        if (checksumAt && *checksumAt >= keep) checksumAt.reset();
        if (insertedAt && *insertedAt >= keep) {
            insertedAt.reset();
            effects.inserted = false;
        }
    }
    std::optional<std::size_t> garbledAt;
    if (faults.garble) {
        garbledAt = faults.garbleByte > 0
                        ? std::min(reply.size(), static_cast<std::size_t>(faults.garbleByte)) - 1
                        : static_cast<std::size_t>(faults.draw % reply.size());
        const unsigned bit = static_cast<unsigned>((faults.draw >> 32) % 8);
        reply[*garbledAt] = static_cast<std::uint8_t>(reply[*garbledAt] ^ (1u << bit));
        effects.garbled = true;
    }
    if (faults.badChecksum && checksumAt) {
        reply[*checksumAt] = wrongChecksum(reply, *checksumAt, insertedAt);
        effects.badChecksum = true;
        // A bit garbled in the checksum was written over.
        if (garbledAt == checksumAt) effects.garbled = false;
    }
    return effects;
}

}  // namespace ecm::sim
