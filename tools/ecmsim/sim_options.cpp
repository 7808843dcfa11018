/*
 * Turns the command line into a SimOptions by way of a table that pairs each option name with a
 * function to check and store its value. The arguments are walked from left to right: each name is
 * looked up, its value is found and its function called, and the first failure ends the walk with
 * its message. Conflicts between options are checked after the walk, so the order in which they
 * were given does not matter. The value readers take a text as a whole or not at all, so trailing
 * characters are an error.
 */
#include "sim_options.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

namespace ecm::sim {

namespace {

// Upper limits for option values. The error messages and the help text spell the same figures out
// as plain text, so a change here has to be repeated there.
constexpr double kLongestLatencyMs = 10'000;
constexpr std::uint64_t kLastMemoryBlock = 1023;
// One less than the 64 data bytes of a memory-read reply, so that a cut block is at least one byte
// short.
constexpr std::uint64_t kLongestMemoryCut = 63;
constexpr double kLargestFuelErrorPct = 50;
constexpr std::string_view kFuelErrorForm =
    "give it as LOW-HIGHrpm,LOW-HIGHg/s:+P% (lean) or -P% (rich), e.g. "
    "2000-2800rpm,30-45g/s:+8%";

// Reads a decimal number of at least `low`. from_chars skips no blanks and takes no sign for an
// unsigned type, so " 5", "+5" and "-5" fail, and so does a number too large for 64 bits. On
// failure `value` keeps what it held, which lets callers pass an option's field directly.
bool readCount(std::string_view text, std::uint64_t low, std::uint64_t& value) {
    std::uint64_t parsed = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    // from_chars stops without an error at the first character it cannot use, so "12x" would read
    // as 12 if the end were not compared.
    if (ec != std::errc{} || end != text.data() + text.size() || parsed < low) return false;
    value = parsed;
    return true;
}

// A byte as 0-255 or 0x00-0xFF.
bool readByte(std::string_view text, std::uint8_t& value) {
    // from_chars does not know the 0x prefix, so it is taken off here and picks the base. "0x1F"
    // gives 31; "1F" is read as decimal, stops at the F and fails.
    const bool hex = text.starts_with("0x") || text.starts_with("0X");
    if (hex) text.remove_prefix(2);
    unsigned parsed = 0;
    const auto [end, ec] =
        std::from_chars(text.data(), text.data() + text.size(), parsed, hex ? 16 : 10);
    // A bare "0x" leaves an empty text and is refused here.
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || parsed > 255)
        return false;
    value = static_cast<std::uint8_t>(parsed);
    return true;
}

// "BLOCK:K", the block 0-1023 and the data bytes kept 0-63.
bool readMemoryCut(std::string_view text, MemoryCut& cut) {
    // Splits at the first colon. A second one stays in the right-hand part, where readCount
    // refuses it, and an empty part on either side fails there too. "3:10" means block 3 with 10
    // data bytes kept.
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    std::uint64_t block = 0;
    std::uint64_t kept = 0;
    if (!readCount(text.substr(0, colon), 0, block) || !readCount(text.substr(colon + 1), 0, kept))
        return false;
    // Compared while still 64 bits wide: after the casts to int below, a huge figure could pass
    // for a small block number.
    if (block > kLastMemoryBlock || kept > kLongestMemoryCut) return false;
    cut = {.block = static_cast<int>(block), .kept = static_cast<int>(kept)};
    return true;
}

bool readMilliseconds(std::string_view text, double& value) {
    double parsed = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (ec != std::errc{} || end != text.data() + text.size()) return false;
    // Written as "not inside the range" because from_chars also reads "nan", which fails every
    // comparison; testing for below 0 or above the limit would let it through. "inf" fails on the
    // upper limit.
    if (!(parsed >= 0 && parsed <= kLongestLatencyMs)) return false;
    value = parsed;
    return true;
}

// Digits with at most one decimal point among them, and nothing else.
bool readFigure(std::string_view text, double& value) {
    // Counting the characters first keeps out forms that from_chars would take, such as "nan",
    // "inf" or a minus sign. "12.5" has 3 digits and 1 point, which make up its 4 characters;
    // "1e3" has 2 digits for 3 characters and is refused.
    const auto digits =
        std::count_if(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    const auto points = std::count(text.begin(), text.end(), '.');
    if (digits == 0 || points > 1 || static_cast<std::size_t>(digits + points) != text.size())
        return false;
    const auto [end, ec] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    // A long enough row of digits passes the count above but is too large for a double; ec reports
    // that.
    return ec == std::errc{} && end == text.data() + text.size();
}

// A figure for a message, without needless zeros. to_string writes six decimals, so 256 starts as
// "256.000000", loses its zeros to become "256." and then its point. The point also stops the
// trimming from eating into a whole number: 10000 stays "10000".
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
Status readRange(std::string_view text, const Quantity& q, double& low, double& high) {
    const std::string what(q.what);
    const std::string unit(q.unit);
    if (!text.ends_with(q.unit)) {
        return Failure{"the " + what + " range ends in " + unit + ", not '" + std::string(text) +
                       "'"};
    }
    // Without its unit, "2000-2800rpm" is "2000-2800", and the dash splits it into 2000 and 2800.
    const std::string_view range = text.substr(0, text.size() - q.unit.size());
    // The first dash splits. A sign in front of the low end leaves an empty left part, and one in
    // front of the high end stays in the right part; readFigure refuses both, so negative figures
    // cannot get in.
    const std::size_t dash = range.find('-');
    if (dash == std::string_view::npos) {
        return Failure{"the " + what + " range is LOW-HIGH" + unit + ", not '" + std::string(text) +
                       "'"};
    }
    // Each part is paired with a pointer to the caller's variable and stored as soon as it is
    // read. After a failure the two may therefore hold half a range or one in the wrong order, so
    // the caller must drop them.
    for (const auto& [part, field] :
         {std::pair{range.substr(0, dash), &low}, std::pair{range.substr(dash + 1), &high}}) {
        if (!readFigure(part, *field)) {
            return Failure{"'" + std::string(part) + "' in " + std::string(text) +
                           " is not a figure (digits, at most one decimal point)"};
        }
    }
    // Equal ends are refused as well: the low end belongs to the range and the high end does not,
    // so such a range would hold nothing.
    if (!(low < high)) {
        return Failure{std::string(text) + ": the low end must be below the high end"};
    }
    // The highest figure itself is allowed as an end: 10000 rpm passes, 10001 does not.
    if (high > q.highest) {
        return Failure{what + " goes up to " + figureText(q.highest) + " " + unit + ", not " +
                       figureText(high)};
    }
    return {};
}

// "+P%" or "-P%".
Status readFuelPercent(std::string_view text, double& percent) {
    // The sign is required and not taken as plus when left out, since it alone tells lean from
    // rich.
    if (text.empty() || (text.front() != '+' && text.front() != '-')) {
        return Failure{
            "the error needs its sign: +8% runs lean (the ECM learns to add fuel), -8% rich"};
    }
    if (!text.ends_with('%')) {
        return Failure{"the error ends in %, as in +8%, not '" + std::string(text) + "'"};
    }
    // By now the text begins with a sign and ends in %, so it has at least two characters and size
    // - 2 cannot wrap. "+%" leaves an empty figure, which readFigure refuses. For "-8%" the figure
    // is "8".
    const std::string_view figure = text.substr(1, text.size() - 2);
    double magnitude = 0;
    if (!readFigure(figure, magnitude)) {
        return Failure{"'" + std::string(figure) + "' in " + std::string(text) +
                       " is not a figure (digits, at most one decimal point)"};
    }
    // Checked before the sign is put back, so one limit holds both ways: -50% and +50% pass, -51%
    // and +51% do not.
    if (magnitude > kLargestFuelErrorPct) {
        return Failure{"the error is at most 50%, not " + std::string(text)};
    }
    percent = text.front() == '-' ? -magnitude : magnitude;
    return {};
}

// The value of one hexadecimal digit in either case, or -1 for another character. Callers must
// test for the -1 before they combine two digits, or it would turn into a wrong byte.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// What one option does with its value.
using Apply = Status (*)(SimOptions&, std::string_view);

// One row of the option table. Where takesValue is false, the function is called with an empty
// value and ignores it. The functions are plain pointers, so the lambdas that fill the table
// cannot capture anything and reach the options through their first parameter.
struct OptionSpec {
    std::string_view name;
    bool takesValue;
    Apply apply;
};

// An empty name is refused because an empty path is how the options say "not given":
// checkCombination tests for just that. Without this check, "--replay=" would be accepted and then
// count as no replay at all.
Status setPath(std::string& field, std::string_view value, std::string_view what) {
    if (value.empty()) {
        return Failure{std::string(what) + " needs a file name"};
    }
    field = value;
    return {};
}

// --header and --memory-header.
Status setHeader(std::optional<std::array<std::uint8_t, 3>>& field, std::string_view value,
                 std::string_view what) {
    // Read into a local array first, since parseHeaderHex may fill part of it before it meets a
    // bad digit. The field is set once all six digits are good.
    std::array<std::uint8_t, 3> header{};
    if (parseHeaderHex(value, header)) {
        field = header;
        return {};
    }
    return Failure{std::string(what) + " needs the 3 header bytes as 6 hexadecimal digits, not '" +
                   std::string(value) + "'"};
}

// The table parseOptions looks names up in. Its size is written out and must match the entries:
// one too many does not compile, and one too few leaves a last row with an empty name and a null
// function, which an empty argument would match. When an option is repeated, the later value
// replaces the earlier one, except for --fault and --fuel-error, which add to a list.
const std::array<OptionSpec, 22> kOptions{{
    {"--link", true,
     [](SimOptions& o, std::string_view v) -> Status { return setPath(o.linkPath, v, "--link"); }},
    {"--device", true,
     [](SimOptions& o, std::string_view v) -> Status {
         return setPath(o.devicePath, v, "--device");
     }},
    {"--polls", true,
     [](SimOptions& o, std::string_view v) -> Status {
         if (readCount(v, 1, o.polls)) return {};
         return Failure{"--polls needs a whole number of 1 or more, not '" + std::string(v) + "'"};
     }},
    {"--no-echo", false,
     [](SimOptions& o, std::string_view) -> Status {
         o.echo = false;
         return {};
     }},
    {"--fast", false,
     [](SimOptions& o, std::string_view) -> Status {
         o.fast = true;
         return {};
     }},
    {"--latency-ms", true,
     [](SimOptions& o, std::string_view v) -> Status {
         if (readMilliseconds(v, o.latencyMs)) return {};
         return Failure{"--latency-ms needs milliseconds from 0 to 10000, not '" + std::string(v) +
                        "'"};
     }},
    {"--scenario", true,
     [](SimOptions& o, std::string_view v) -> Status {
         if (parseScenario(v, o.scenario)) return {};
         return Failure{"--scenario is idle, drive or static, not '" + std::string(v) + "'"};
     }},
    {"--packet", true,
     [](SimOptions& o, std::string_view v) -> Status {
         // A scratch packet, because parsePacketHex can fail halfway. o.packet stays empty until
         // all the digits are good, and its having a value is what marks --packet as given.
         DataBytes packet{};
         if (parsePacketHex(v, packet)) {
             o.packet = packet;
             return {};
         }
         // A bad digit in a text of the right length ends here too, so the message can read "got
         // 126 characters".
         return Failure{"--packet needs the 63 data bytes as 126 hexadecimal digits (got " +
                        std::to_string(v.size()) + " characters)"};
     }},
    {"--replay", true,
     [](SimOptions& o, std::string_view v) -> Status {
         return setPath(o.replayPath, v, "--replay");
     }},
    {"--image", true,
     [](SimOptions& o, std::string_view v) -> Status {
         return setPath(o.imagePath, v, "--image");
     }},
    {"--dump-image", true,
     [](SimOptions& o, std::string_view v) -> Status {
         return setPath(o.dumpImagePath, v, "--dump-image");
     }},
    {"--trailing-checksum", false,
     [](SimOptions& o, std::string_view) -> Status {
         o.trailingChecksum = true;
         return {};
     }},
    {"--header", true,
     [](SimOptions& o, std::string_view v) -> Status {
         return setHeader(o.dataStreamHeader, v, "--header");
     }},
    {"--memory-header", true,
     [](SimOptions& o, std::string_view v) -> Status {
         return setHeader(o.memoryReadHeader, v, "--memory-header");
     }},
    {"--fault", true,
     [](SimOptions& o, std::string_view v) -> Status {
         const Result<FaultRule> rule = parseFaultRule(v);
         // The option can be given many times, so the message repeats the value to show which one
         // was refused.
         if (!rule) return Failure{"--fault " + std::string(v) + ": " + rule.problem()};
         o.faults.push_back(*rule);
         return {};
     }},
    {"--fuel-error", true,
     [](SimOptions& o, std::string_view v) -> Status {
         const Result<FuelError> region = parseFuelError(v);
         if (!region) return Failure{"--fuel-error " + std::string(v) + ": " + region.problem()};
         o.fuelErrors.push_back(*region);
         return {};
     }},
    {"--purge", true,
     [](SimOptions& o, std::string_view v) -> Status {
         // The local's starting value is a placeholder for parsePurge to replace. o.purge is set
         // on success alone, so an explicit "--purge normal" can be told from no --purge at all,
         // which checkCombination depends on.
         Purge purge = Purge::Normal;
         if (!parsePurge(v, purge))
             return Failure{"--purge is none, normal or heavy, not '" + std::string(v) + "'"};
         o.purge = purge;
         return {};
     }},
    {"--ignition", true,
     [](SimOptions& o, std::string_view v) -> Status {
         const Result<IgnitionSchedule> schedule = parseIgnition(v);
         if (!schedule) return Failure{"--ignition " + std::string(v) + ": " + schedule.problem()};
         o.ignition = *schedule;
         return {};
     }},
    {"--seed", true,
     [](SimOptions& o, std::string_view v) -> Status {
         if (readCount(v, 0, o.seed)) return {};
         return Failure{"--seed needs a whole number, not '" + std::string(v) + "'"};
     }},
    {"--stats", true,
     [](SimOptions& o, std::string_view v) -> Status {
         // "-" is stored like any other name; nothing here treats it differently.
         return setPath(o.statsPath, v, "--stats");
     }},
    {"--trailing-byte", true,
     [](SimOptions& o, std::string_view v) -> Status {
         std::uint8_t byte = 0;
         if (!readByte(v, byte))
             return Failure{"--trailing-byte needs a byte, 0 to 255 or 0x00 to 0xFF, not '" +
                            std::string(v) + "'"};
         o.trailingByte = byte;
         return {};
     }},
    {"--memory-cut", true,
     [](SimOptions& o, std::string_view v) -> Status {
         MemoryCut cut;
         if (!readMemoryCut(v, cut))
             return Failure{
                 "--memory-cut needs BLOCK:K, a block from 0 to 1023 and the data bytes it gets, "
                 "0 to 63, not '" +
                 std::string(v) + "'"};
         o.memoryCut = cut;
         return {};
     }},
}};

// Matches the whole name, so a shortened "--dev" is not found. The pointer leads into the constant
// table and stays good for the whole run; null means there is no such option.
const OptionSpec* findOption(std::string_view name) {
    for (const OptionSpec& spec : kOptions) {
        if (spec.name == name) return &spec;
    }
    return nullptr;
}

// Combinations that cannot both hold.
Status checkCombination(const SimOptions& o, bool scenarioGiven) {
    // Each way of choosing the data bytes counts as 1, so any two together give 2 and are refused.
    // The scenario needs a flag from the caller, because its field holds a value even when the
    // option was not given; the other two show it by themselves.
    const int sources = int{scenarioGiven} + int{o.packet.has_value()} + int{!o.replayPath.empty()};
    if (sources > 1) {
        return Failure{
            "--scenario, --packet and --replay each choose the data bytes: give only one"};
    }
    // --scenario is left out of this test because it selects what the engine model does, so a fuel
    // error still has a model to act on.
    if (!o.fuelErrors.empty() && (o.packet || !o.replayPath.empty())) {
        return Failure{
            "--fuel-error changes the engine model, whose bytes --packet and --replay "
            "replace: give only one"};
    }
    if (o.purge && (o.packet || !o.replayPath.empty())) {
        return Failure{
            "--purge changes the engine model, whose bytes --packet and --replay replace: "
            "give only one"};
    }
    if (!o.linkPath.empty() && !o.devicePath.empty()) {
        return Failure{"--link names the pseudo-terminal, which --device replaces: give only one"};
    }
    return {};
}

}  // namespace

// Cuts "2000-2800rpm,30-45g/s:+8%" into "2000-2800rpm", "30-45g/s" and "+8%" and reads them in
// that order. The result is handed back once all three are good, so a caller does not see a
// half-filled region.
Result<FuelError> parseFuelError(std::string_view text) {
    const std::size_t colon = text.find(':');
    const std::size_t comma = text.find(',');
    // Wants exactly one comma and one colon, the comma first. Anything else, a decimal comma for
    // instance, gets the description of the whole form, since it is unclear which part is which.
    // It also keeps the lengths worked out below from wrapping.
    if (colon == std::string_view::npos || text.find(':', colon + 1) != std::string_view::npos ||
        comma == std::string_view::npos || comma > colon ||
        text.find(',', comma + 1) != std::string_view::npos) {
        return Failure{std::string(kFuelErrorForm)};
    }
    FuelError parsed;
    Status read = readRange(text.substr(0, comma), kEngineSpeed, parsed.rpmLow, parsed.rpmHigh);
    // Each part is read only if the one before it was good, so the message is about the leftmost
    // mistake.
    if (read) {
        // In the example the comma is at 12 and the colon at 21, so the air flow part starts at 13
        // and is 21 - 12 - 1 = 8 characters long: "30-45g/s".
        read = readRange(text.substr(comma + 1, colon - comma - 1), kAirFlow, parsed.airLowGs,
                         parsed.airHighGs);
    }
    if (read) read = readFuelPercent(text.substr(colon + 1), parsed.percent);
    if (!read) return read.failure();
    return parsed;
}

// Six digits with nothing between or before them: "809401" gives 0x80, 0x94, 0x01, while "80 94
// 01" and "0x809401" fail on their length. When a digit is bad, the bytes before it are already
// written, so the array is of no use after a false.
bool parseHeaderHex(std::string_view hex, std::array<std::uint8_t, 3>& header) {
    if (hex.size() != 2 * header.size()) return false;
    for (std::size_t i = 0; i < header.size(); ++i) {
        const int high = hexDigit(hex[2 * i]);
        const int low = hexDigit(hex[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        // The first digit of a pair is the high half: "94" gives 9 x 16 + 4 = 148, which is 0x94.
        header[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return true;
}

// The same reading as parseHeaderHex for a whole packet, two digits a byte, and with the same
// rule: after a false, the packet may be partly overwritten.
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

// Fills `options` from the arguments, which must not include the program's own name, since the
// first is read as an option too. On a failure `options` keeps what was stored up to that point,
// so it is not fit to run with.
Status parseOptions(std::span<const std::string_view> args, SimOptions& options) {
    // Starts from the defaults, so nothing from an earlier call is left, above all no faults or
    // fuel errors in the lists.
    options = SimOptions{};
    bool scenarioGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view name = args[i];
        // Handled ahead of the table, and it ends the walk: mistakes behind it go unnoticed and
        // combinations are not checked, but a bad option before it has already failed. Behind an
        // option that takes a value, "--help" is that value: "--link --help" names a file.
        if (name == "--help" || name == "-h" || name == "--version") {
            options = SimOptions{};  // to print, and nothing to run
            options.outcome = name == "--version" ? OptionsOutcome::Version : OptionsOutcome::Help;
            return {};
        }
        std::optional<std::string_view> inlineValue;
        // Splits at the first '=', so "--fault=silent:every=3" gives "--fault" and
        // "silent:every=3". An argument without the two leading dashes is left whole and then
        // fails as an unknown option.
        if (const std::size_t eq = name.find('=');
            name.starts_with("--") && eq != std::string_view::npos) {
            inlineValue = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        const OptionSpec* spec = findOption(name);
        if (spec == nullptr) {
            return Failure{"unknown option '" + std::string(args[i]) + "' (see --help)"};
        }
        std::string_view value;
        if (spec->takesValue) {
            if (inlineValue) {
                // An inline value counts even when it is empty: "--link=" does not reach for the
                // next argument but hands on an empty value, which setPath refuses.
                value = *inlineValue;
            } else if (i + 1 < args.size()) {
                // The next argument is taken whatever it looks like, even with leading dashes.
                // Moving i past it keeps the loop from reading it again as an option.
                value = args[++i];
            } else {
                return Failure{std::string(name) + " needs a value (see --help)"};
            }
        } else if (inlineValue) {
            // "--fast=1" or "--no-echo=false" is an error, because the value would otherwise be
            // dropped without a word.
            return Failure{std::string(name) + " takes no value"};
        }
        if (Status applied = spec->apply(options, value); !applied) return applied;
        // `name` has lost any "=value" by now, so both ways of writing the option are noticed.
        scenarioGiven = scenarioGiven || name == "--scenario";
    }
    // Done last, when all the options are known, so "--packet X --scenario idle" is refused just
    // like the other way round.
    return checkCombination(options, scenarioGiven);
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
  --purge none|normal|heavy
                       the fuel-vapour canister: normal (default) purges 6 s
                       of every 15 s in warm closed loop off idle, adding 3%
                       fuel; heavy 11 s of every 15, adding 10%; the ECM holds
                       its block learn (byte 21 bit 7 off) while it purges
                       (bit 6 on); not with --packet or --replay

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

// The help text as a string of its own. It is written by hand and not built from the option table,
// so an option added, renamed or given new limits there needs the same change in the text.
std::string usageText() {
    return std::string(kUsageText);
}

}  // namespace ecm::sim
