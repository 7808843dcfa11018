#include "sim_options.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

namespace ecm::sim {

namespace {

constexpr double kLongestLatencyMs = 10'000;
constexpr std::uint64_t kLastMemoryBlock = 1023;
constexpr std::uint64_t kLongestMemoryCut = 63;
constexpr double kLargestFuelErrorPct = 50;
constexpr std::string_view kFuelErrorForm =
    "give it as LOW-HIGHrpm,LOW-HIGHg/s:+P% (lean) or -P% (rich), e.g. "
    "2000-2800rpm,30-45g/s:+8%";

bool readCount(std::string_view text, std::uint64_t low, std::uint64_t& value) {
    std::uint64_t parsed = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (ec != std::errc{} || end != text.data() + text.size() || parsed < low) return false;
    value = parsed;
    return true;
}

// A byte as 0-255 or 0x00-0xFF.
bool readByte(std::string_view text, std::uint8_t& value) {
    const bool hex = text.starts_with("0x") || text.starts_with("0X");
    if (hex) text.remove_prefix(2);
    unsigned parsed = 0;
    const auto [end, ec] =
        std::from_chars(text.data(), text.data() + text.size(), parsed, hex ? 16 : 10);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || parsed > 255)
        return false;
    value = static_cast<std::uint8_t>(parsed);
    return true;
}

// "BLOCK:K", the block 0-1023 and the data bytes kept 0-63.
bool readMemoryCut(std::string_view text, MemoryCut& cut) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    std::uint64_t block = 0;
    std::uint64_t kept = 0;
    if (!readCount(text.substr(0, colon), 0, block) || !readCount(text.substr(colon + 1), 0, kept))
        return false;
    if (block > kLastMemoryBlock || kept > kLongestMemoryCut) return false;
    cut = {.block = static_cast<int>(block), .kept = static_cast<int>(kept)};
    return true;
}

bool readMilliseconds(std::string_view text, double& value) {
    double parsed = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (ec != std::errc{} || end != text.data() + text.size()) return false;
    if (!(parsed >= 0 && parsed <= kLongestLatencyMs)) return false;
    value = parsed;
    return true;
}

// Digits with at most one decimal point among them, and nothing else.
bool readFigure(std::string_view text, double& value) {
    const auto digits =
        std::count_if(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    const auto points = std::count(text.begin(), text.end(), '.');
    if (digits == 0 || points > 1 || static_cast<std::size_t>(digits + points) != text.size())
        return false;
    const auto [end, ec] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    return ec == std::errc{} && end == text.data() + text.size();
}

std::string figureText(double value) {
    std::string text = std::to_string(value);
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
    return text;
}

// What a --fuel-error range measures: its name, its unit and its highest figure.
struct Quantity {
    std::string_view what;
    std::string_view unit;
    double highest;
};

constexpr Quantity kEngineSpeed{"engine speed", "rpm", 10'000};
constexpr Quantity kAirFlow{"air flow", "g/s", 256};

// "LOW-HIGH" and the quantity's unit.
bool readRange(std::string_view text, const Quantity& q, double& low, double& high,
               std::string& reason) {
    const std::string what(q.what);
    const std::string unit(q.unit);
    if (!text.ends_with(q.unit)) {
        reason = "the " + what + " range ends in " + unit + ", not '" + std::string(text) + "'";
        return false;
    }
    const std::string_view range = text.substr(0, text.size() - q.unit.size());
    const std::size_t dash = range.find('-');
    if (dash == std::string_view::npos) {
        reason = "the " + what + " range is LOW-HIGH" + unit + ", not '" + std::string(text) + "'";
        return false;
    }
    for (const auto& [part, field] :
         {std::pair{range.substr(0, dash), &low}, std::pair{range.substr(dash + 1), &high}}) {
        if (!readFigure(part, *field)) {
            reason = "'" + std::string(part) + "' in " + std::string(text) +
                     " is not a figure (digits, at most one decimal point)";
            return false;
        }
    }
    if (!(low < high)) {
        reason = std::string(text) + ": the low end must be below the high end";
        return false;
    }
    if (high > q.highest) {
        reason = what + " goes up to " + figureText(q.highest) + " " + unit + ", not " +
                 figureText(high);
        return false;
    }
    return true;
}

// "+P%" or "-P%".
bool readFuelPercent(std::string_view text, double& percent, std::string& reason) {
    if (text.empty() || (text.front() != '+' && text.front() != '-')) {
        reason = "the error needs its sign: +8% runs lean (the ECM learns to add fuel), -8% rich";
        return false;
    }
    if (!text.ends_with('%')) {
        reason = "the error ends in %, as in +8%, not '" + std::string(text) + "'";
        return false;
    }
    const std::string_view figure = text.substr(1, text.size() - 2);
    double magnitude = 0;
    if (!readFigure(figure, magnitude)) {
        reason = "'" + std::string(figure) + "' in " + std::string(text) +
                 " is not a figure (digits, at most one decimal point)";
        return false;
    }
    if (magnitude > kLargestFuelErrorPct) {
        reason = "the error is at most 50%, not " + std::string(text);
        return false;
    }
    percent = text.front() == '-' ? -magnitude : magnitude;
    return true;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// What one option does with its value; false with `error` set.
using Apply = bool (*)(SimOptions&, std::string_view, std::string&);

struct OptionSpec {
    std::string_view name;
    bool takesValue;
    Apply apply;
};

bool setPath(std::string& field, std::string_view value, std::string_view what,
             std::string& error) {
    if (value.empty()) {
        error = std::string(what) + " needs a file name";
        return false;
    }
    field = value;
    return true;
}

// --header and --memory-header.
bool setHeader(std::optional<std::array<std::uint8_t, 3>>& field, std::string_view value,
               std::string_view what, std::string& error) {
    std::array<std::uint8_t, 3> header{};
    if (parseHeaderHex(value, header)) {
        field = header;
        return true;
    }
    error = std::string(what) + " needs the 3 header bytes as 6 hexadecimal digits, not '" +
            std::string(value) + "'";
    return false;
}

const std::array<OptionSpec, 21> kOptions{{
    {"--link", true,
     [](SimOptions& o, std::string_view v, std::string& e) {
         return setPath(o.linkPath, v, "--link", e);
     }},
    {"--device", true,
     [](SimOptions& o, std::string_view v, std::string& e) {
         return setPath(o.devicePath, v, "--device", e);
     }},
    {"--polls", true,
     [](SimOptions& o, std::string_view v, std::string& e) {
         if (readCount(v, 1, o.polls)) return true;
         e = "--polls needs a whole number of 1 or more, not '" + std::string(v) + "'";
         return false;
     }},
    {"--no-echo", false,
     [](SimOptions& o, std::string_view, std::string&) {
         o.echo = false;
         return true;
     }},
    {"--fast", false,
     [](SimOptions& o, std::string_view, std::string&) {
         o.fast = true;
         return true;
     }},
    {"--latency-ms", true,
     [](SimOptions& o, std::string_view v, std::string& e) {
         if (readMilliseconds(v, o.latencyMs)) return true;
         e = "--latency-ms needs milliseconds from 0 to 10000, not '" + std::string(v) + "'";
         return false;
     }},
    {"--scenario", true,
     [](SimOptions& o, std::string_view v, std::string& e) {
         if (parseScenario(v, o.scenario)) return true;
         e = "--scenario is idle, drive or static, not '" + std::string(v) + "'";
         return false;
     }},
    {"--packet", true,
     [](SimOptions& o, std::string_view v, std::string& e) {
         DataBytes packet{};
         if (parsePacketHex(v, packet)) {
             o.packet = packet;
             return true;
         }
         e = "--packet needs the 63 data bytes as 126 hexadecimal digits (got " +
             std::to_string(v.size()) + " characters)";
         return false;
     }},
    {"--replay", true,
     [](SimOptions& o, std::string_view v, std::string& e) {
         return setPath(o.replayPath, v, "--replay", e);
     }},
    {"--image", true,
     [](SimOptions& o, std::string_view v, std::string& e) {
         return setPath(o.imagePath, v, "--image", e);
     }},
    {"--dump-image", true,
     [](SimOptions& o, std::string_view v, std::string& e) {
         return setPath(o.dumpImagePath, v, "--dump-image", e);
     }},
    {"--trailing-checksum", false,
     [](SimOptions& o, std::string_view, std::string&) {
         o.trailingChecksum = true;
         return true;
     }},
    {"--header", true,
     [](SimOptions& o, std::string_view v, std::string& e) {
         return setHeader(o.dataStreamHeader, v, "--header", e);
     }},
    {"--memory-header", true,
     [](SimOptions& o, std::string_view v, std::string& e) {
         return setHeader(o.memoryReadHeader, v, "--memory-header", e);
     }},
    {"--fault", true,
     [](SimOptions& o, std::string_view v, std::string& e) {
         FaultRule rule;
         std::string reason;
         if (parseFaultRule(v, rule, reason)) {
             o.faults.push_back(rule);
             return true;
         }
         e = "--fault " + std::string(v) + ": " + reason;
         return false;
     }},
    {"--fuel-error", true,
     [](SimOptions& o, std::string_view v, std::string& e) {
         FuelError region;
         std::string reason;
         if (parseFuelError(v, region, reason)) {
             o.fuelErrors.push_back(region);
             return true;
         }
         e = "--fuel-error " + std::string(v) + ": " + reason;
         return false;
     }},
    {"--ignition", true,
     [](SimOptions& o, std::string_view v, std::string& e) {
         IgnitionSchedule schedule;
         std::string reason;
         if (parseIgnition(v, schedule, reason)) {
             o.ignition = schedule;
             return true;
         }
         e = "--ignition " + std::string(v) + ": " + reason;
         return false;
     }},
    {"--seed", true,
     [](SimOptions& o, std::string_view v, std::string& e) {
         if (readCount(v, 0, o.seed)) return true;
         e = "--seed needs a whole number, not '" + std::string(v) + "'";
         return false;
     }},
    {"--stats", true,
     [](SimOptions& o, std::string_view v, std::string& e) {
         return setPath(o.statsPath, v, "--stats", e);
     }},
    {"--trailing-byte", true,
     [](SimOptions& o, std::string_view v, std::string& e) {
         std::uint8_t byte = 0;
         if (readByte(v, byte)) {
             o.trailingByte = byte;
             return true;
         }
         e = "--trailing-byte needs a byte, 0 to 255 or 0x00 to 0xFF, not '" + std::string(v) + "'";
         return false;
     }},
    {"--memory-cut", true,
     [](SimOptions& o, std::string_view v, std::string& e) {
         MemoryCut cut;
         if (readMemoryCut(v, cut)) {
             o.memoryCut = cut;
             return true;
         }
         e = "--memory-cut needs BLOCK:K, a block from 0 to 1023 and the data bytes it gets, "
             "0 to 63, not '" +
             std::string(v) + "'";
         return false;
     }},
}};

const OptionSpec* findOption(std::string_view name) {
    for (const OptionSpec& spec : kOptions) {
        if (spec.name == name) return &spec;
    }
    return nullptr;
}

// Combinations that cannot both hold.
bool checkCombination(const SimOptions& o, bool scenarioGiven, std::string& error) {
    const int sources = int{scenarioGiven} + int{o.packet.has_value()} + int{!o.replayPath.empty()};
    if (sources > 1) {
        error = "--scenario, --packet and --replay each choose the data bytes: give only one";
        return false;
    }
    if (!o.fuelErrors.empty() && (o.packet || !o.replayPath.empty())) {
        error =
            "--fuel-error changes the engine model, whose bytes --packet and --replay "
            "replace: give only one";
        return false;
    }
    if (!o.linkPath.empty() && !o.devicePath.empty()) {
        error = "--link names the pseudo-terminal, which --device replaces: give only one";
        return false;
    }
    return true;
}

}  // namespace

bool parseFuelError(std::string_view text, FuelError& error, std::string& reason) {
    const std::size_t colon = text.find(':');
    const std::size_t comma = text.find(',');
    if (colon == std::string_view::npos || text.find(':', colon + 1) != std::string_view::npos ||
        comma == std::string_view::npos || comma > colon ||
        text.find(',', comma + 1) != std::string_view::npos) {
        reason = kFuelErrorForm;
        return false;
    }
    FuelError parsed;
    if (!readRange(text.substr(0, comma), kEngineSpeed, parsed.rpmLow, parsed.rpmHigh, reason) ||
        !readRange(text.substr(comma + 1, colon - comma - 1), kAirFlow, parsed.airLowGs,
                   parsed.airHighGs, reason) ||
        !readFuelPercent(text.substr(colon + 1), parsed.percent, reason)) {
        return false;
    }
    error = parsed;
    return true;
}

bool parseHeaderHex(std::string_view hex, std::array<std::uint8_t, 3>& header) {
    if (hex.size() != 2 * header.size()) return false;
    for (std::size_t i = 0; i < header.size(); ++i) {
        const int high = hexDigit(hex[2 * i]);
        const int low = hexDigit(hex[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        header[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return true;
}

bool parsePacketHex(std::string_view hex, DataBytes& packet) {
    if (hex.size() != 2 * kDataBytes) return false;
    for (std::size_t i = 0; i < kDataBytes; ++i) {
        const int high = hexDigit(hex[2 * i]);
        const int low = hexDigit(hex[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        packet[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return true;
}

OptionsOutcome parseOptions(std::span<const std::string_view> args, SimOptions& options,
                            std::string& error) {
    options = SimOptions{};
    bool scenarioGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view name = args[i];
        if (name == "--help" || name == "-h") return OptionsOutcome::Help;
        if (name == "--version") return OptionsOutcome::Version;
        std::optional<std::string_view> inlineValue;
        if (const std::size_t eq = name.find('=');
            name.starts_with("--") && eq != std::string_view::npos) {
            inlineValue = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        const OptionSpec* spec = findOption(name);
        if (spec == nullptr) {
            error = "unknown option '" + std::string(args[i]) + "' (see --help)";
            return OptionsOutcome::Error;
        }
        std::string_view value;
        if (spec->takesValue) {
            if (inlineValue) {
                value = *inlineValue;
            } else if (i + 1 < args.size()) {
                value = args[++i];
            } else {
                error = std::string(name) + " needs a value (see --help)";
                return OptionsOutcome::Error;
            }
        } else if (inlineValue) {
            error = std::string(name) + " takes no value";
            return OptionsOutcome::Error;
        }
        if (!spec->apply(options, value, error)) return OptionsOutcome::Error;
        scenarioGiven = scenarioGiven || name == "--scenario";
    }
    return checkCombination(options, scenarioGiven, error) ? OptionsOutcome::Run
                                                           : OptionsOutcome::Error;
}

namespace {

// Every option, with what it does; --help prints it whole.
constexpr std::string_view kUsageText = R"(Usage: ecmsim [OPTIONS]
A simulated '165 ECM on the one-wire ALDL link at 8192 baud, for bench tests of
ecmlink. By default it opens a pseudo-terminal, prints its device path on the
first line (set ECM_PORT to it) and answers data-stream and memory-read requests
until it is stopped with SIGTERM, SIGINT (Ctrl-C) or SIGHUP.

Line:
  --link PATH          also make PATH a symbolic link to the pseudo-terminal
                       (removed at exit; an existing non-link file is refused)
  --device PATH        serve a real serial device instead (8192 baud, raw 8N1,
                       CLOCAL, no flow control), e.g. over a null-modem cable
  --no-echo            do not send back each received byte (the wire's echo)
  --fast               send at once instead of pacing bytes at the line rate
                       (10 bits a byte at 8192 baud, 1.2207 ms)
  --latency-ms N       the ECM's turnaround before each reply (default 0; may
                       be fractional, up to 10000)
  --polls N            exit after N whole requests with a good checksum were
                       handled and their bytes sent (default: run until killed)

Data stream (0x80 0x56 0x01 0x29; reply 0x80 0x95 0x01, 63 bytes, checksum):
  --scenario NAME      idle, drive (default) or static: what the engine model
                       does; static is a warm idle that never changes
  --packet HEX126      send these 63 data bytes (126 hex digits) every time
  --replay LOG.CSV     send the raw-byte columns of an ecmlink data log, one row
                       per request, starting over after the last row
  --header HEX6        reply with this header instead of 80 95 01 (e.g. 809401,
                       as another calibration or a clone board might), its
                       checksum made to match
  --trailing-byte V    send one more byte V (0-255 or 0x00-0xFF) after every
                       data-stream reply, one byte time after its checksum and
                       before any later echo, as an ECM or an adapter with
                       that habit
  --fuel-error LOW-HIGHrpm,LOW-HIGHg/s:+P%
                       the engine gets P% too little fuel (+P%, lean) or too
                       much (-P%, rich) at engine speeds and air flows in
                       those ranges (low end included, high end not), so the
                       ECM's learned corrections (bytes 19 and 20, in closed
                       loop) show it: about 128 x (1 + P/100) there, 128
                       elsewhere. E.g. 2000-2800rpm,30-45g/s:+8%, where the
                       drive cruises at 60 mph (learn cell 10), gives about
                       138. Repeatable; overlapping regions add up (to at
                       most 50% either way); not with --packet or --replay

Memory read (0x80 0x58 0x02 hi lo ck; reply 0x80 0x95 0x02 and 64 bytes):
  --image FILE         serve this 65536-byte file instead of the built-in image
  --dump-image FILE    write the image the simulator would serve (65536 bytes)
                       to FILE and exit
  --trailing-checksum  end each memory-read reply with a checksum byte
  --memory-header HEX6 reply with this header instead of 80 95 02
  --memory-cut BLOCK:K the first read of block BLOCK (0-1023, at BLOCK x 64)
                       gets its header and K of its data bytes (0-63), and
                       from then on the ECM answers nothing, as one that dies
                       in a memory read

Ignition:
  --ignition on=S,off=S[,cycles=N]
                       the key on for S seconds from the start, then off for S
                       seconds, over and over (N key-on periods, then off for
                       good): while it is off every request is echoed and gets
                       no reply, so a monitor sees drive after drive

Faults (repeatable; without :every or :rate a fault strikes every request):
  --fault KIND[:every=N|:rate=P][:value=V][:byte=B]   (options in any order)
      silent           echo the request, send no reply
      dead             no echo and no reply
      truncate=K       stop the reply after K bytes past its header (0-64)
      bad-checksum     send a wrong checksum byte
      stray            one unsolicited byte ahead of the echo
      chatter          one byte every 100 ms tick (every=N and rate=P then
                       count ticks); while an exchange is going out it waits
                       for that exchange's last byte, never inside a reply
      garble           flip one bit in one byte of the reply (byte=B: in its
                       byte B, from 1; 1 to 3 are the header)
      insert=P         one extra byte in the reply, before its data byte P
                       (1-65; 1: after the header, 64: before a data-stream
                       checksum, 65: after it); by default the value that
                       makes the shifted frame's checksum check out
      value=V          insert only: send V instead (0-255, 0x00-0xFF, or
                       random: drawn from the seed)
      every=N strikes requests N, 2N, 3N...; rate=P strikes each request with
      probability P (0 to 1). On one reply: bad-checksum, then insert, then
      truncate (counting the extra byte as sent), then garble
  --seed N             seed of the random faults and chosen bytes (default 1)

Reporting:
  --stats FILE         counts of requests, replies, faults and bytes, rewritten
                       after each exchange and at exit; "-" writes them to
                       stderr at exit only
  -h, --help           show this text
  --version            show the version

Exit status: 0 on SIGTERM, SIGINT or SIGHUP, or after --polls; 1 when the line
cannot be opened or fails; 2 for a bad option or an unusable --image/--replay
file.
)";

}  // namespace

std::string usageText() {
    return std::string(kUsageText);
}

}  // namespace ecm::sim
