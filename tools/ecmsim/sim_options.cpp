#include "sim_options.h"

#include <array>
#include <charconv>

namespace ecm::sim {

namespace {

constexpr double kLongestLatencyMs = 10'000;

bool readCount(std::string_view text, std::uint64_t low, std::uint64_t& value) {
    std::uint64_t parsed = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (ec != std::errc{} || end != text.data() + text.size() || parsed < low) return false;
    value = parsed;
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

const std::array<OptionSpec, 15> kOptions{{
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
    if (!o.linkPath.empty() && !o.devicePath.empty()) {
        error = "--link names the pseudo-terminal, which --device replaces: give only one";
        return false;
    }
    return true;
}

}  // namespace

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

Memory read (0x80 0x58 0x02 hi lo ck; reply 0x80 0x95 0x02 and 64 bytes):
  --image FILE         serve this 65536-byte file instead of the built-in image
  --dump-image FILE    write the image the simulator would serve (65536 bytes)
                       to FILE and exit
  --trailing-checksum  end each memory-read reply with a checksum byte

Faults (repeatable; without :every or :rate a fault strikes every request):
  --fault KIND[:every=N|:rate=P][:value=V]   (options after KIND in any order)
      silent           echo the request, send no reply
      dead             no echo and no reply
      truncate=K       stop the reply after K bytes past its header (0-64)
      bad-checksum     send a wrong checksum byte
      stray            one unsolicited byte ahead of the echo
      chatter          one byte every 100 ms tick (every=N and rate=P then
                       count ticks); while an exchange is going out it waits
                       for that exchange's last byte, never inside a reply
      garble           flip one bit in one byte of the reply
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
