#include "faults.h"

#include <array>
#include <charconv>

namespace ecm::sim {

namespace {

constexpr std::size_t kReplyHeader = 3;
constexpr int kLongestReply = 64;  // data bytes after the header, checksum included

struct KindName {
    FaultKind kind;
    std::string_view name;
};
constexpr std::array<KindName, kFaultKinds> kKindNames{{{FaultKind::Silent, "silent"},
                                                        {FaultKind::Dead, "dead"},
                                                        {FaultKind::Truncate, "truncate"},
                                                        {FaultKind::BadChecksum, "bad-checksum"},
                                                        {FaultKind::Stray, "stray"},
                                                        {FaultKind::Chatter, "chatter"},
                                                        {FaultKind::Garble, "garble"}}};

// splitmix64: a well-mixed 64-bit hash, enough for repeatable coin flips.
std::uint64_t mix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

std::uint64_t draw(std::uint64_t seed, std::uint64_t salt, std::uint64_t n) {
    return mix(mix(mix(seed) ^ salt) ^ n);
}

// A uniform number in [0, 1) from the top 53 bits.
double unitInterval(std::uint64_t bits) {
    return static_cast<double>(bits >> 11) * (1.0 / 9007199254740992.0);
}

bool parseInt(std::string_view text, int low, int high, int& value) {
    int parsed = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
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
    if (ec != std::errc{} || end != text.data() + text.size() || !(parsed >= 0 && parsed <= 1)) {
        return false;
    }
    value = parsed;
    return true;
}

bool parseKind(std::string_view text, FaultRule& rule, std::string& reason) {
    const std::string_view truncatePrefix = "truncate=";
    if (text.starts_with(truncatePrefix)) {
        rule.kind = FaultKind::Truncate;
        if (parseInt(text.substr(truncatePrefix.size()), 0, kLongestReply, rule.truncateAfter)) {
            return true;
        }
        reason = "truncate=K needs K from 0 to 64 (bytes kept after the reply header)";
        return false;
    }
    for (const KindName& k : kKindNames) {
        if (k.name == text && k.kind != FaultKind::Truncate) {
            rule.kind = k.kind;
            return true;
        }
    }
    reason = "unknown fault kind '" + std::string(text) +
             "' (silent, dead, truncate=K, bad-checksum, stray, chatter, garble)";
    return false;
}

bool parseFrequency(std::string_view text, FaultRule& rule, std::string& reason) {
    if (text.starts_with("every=")) {
        if (parseInt(text.substr(6), 1, 1'000'000'000, rule.every)) return true;
        reason = "every=N needs a whole number N of 1 or more";
        return false;
    }
    if (text.starts_with("rate=")) {
        if (parseRate(text.substr(5), rule.rate)) return true;
        reason = "rate=P needs a probability P from 0 to 1";
        return false;
    }
    reason =
        "after the fault kind only :every=N or :rate=P may follow, not '" + std::string(text) + "'";
    return false;
}

}  // namespace

std::string_view faultName(FaultKind kind) {
    for (const KindName& k : kKindNames) {
        if (k.kind == kind) return k.name;
    }
    return "?";
}

bool parseFaultRule(std::string_view text, FaultRule& rule, std::string& reason) {
    rule = FaultRule{};
    const std::size_t colon = text.find(':');
    if (!parseKind(text.substr(0, colon), rule, reason)) return false;
    if (colon == std::string_view::npos) return true;
    return parseFrequency(text.substr(colon + 1), rule, reason);
}

bool faultStrikes(const FaultRule& rule, std::size_t ruleIndex, std::uint64_t seed,
                  std::uint64_t n) {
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
                break;
            case FaultKind::Truncate:
                // Two truncations on one reply: the shorter one wins.
                if (f.truncateAfter < 0 || rule.truncateAfter < f.truncateAfter) {
                    f.truncateAfter = rule.truncateAfter;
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
    if (faults.badChecksum && hasChecksum && !reply.empty()) {
        reply.back() = static_cast<std::uint8_t>(reply.back() + 1);
        effects.badChecksum = true;
    }
    if (faults.truncateAfter >= 0) {
        const std::size_t keep = kReplyHeader + static_cast<std::size_t>(faults.truncateAfter);
        if (keep < reply.size()) {
            reply.resize(keep);
            effects.truncated = true;
            effects.badChecksum = false;  // the wrong checksum is cut off with the rest
        }
    }
    if (faults.garble && !reply.empty()) {
        const std::size_t at = static_cast<std::size_t>(faults.draw % reply.size());
        const unsigned bit = static_cast<unsigned>((faults.draw >> 32) % 8);
        reply[at] = static_cast<std::uint8_t>(reply[at] ^ (1u << bit));
        effects.garbled = true;
    }
    return effects;
}

}  // namespace ecm::sim
