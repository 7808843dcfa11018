// The simulator's command line: ordinary --name VALUE (or --name=VALUE)
// options, checked completely before anything is opened, so a bad one ends
// the program with a clear message and exit status 2.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine_model.h"
#include "faults.h"
#include "fuel_learning.h"
#include "ignition.h"
#include "platform/failure.h"
#include "protocol.h"

namespace ecm::sim {

enum class OptionsOutcome { Run, Help, Version };

struct SimOptions {
    OptionsOutcome outcome = OptionsOutcome::Run;  // --help or --version: print, run nothing
    std::string linkPath;                          // --link: symbolic link to the pty
    std::string devicePath;   // --device: serve a real serial line instead of a pty
    std::uint64_t polls = 0;  // --polls: stop after this many requests (0: run until killed)
    bool echo = true;
    bool fast = false;
    double latencyMs = 0;
    Scenario scenario = Scenario::Drive;
    std::optional<DataBytes> packet;
    std::string replayPath;
    std::string imagePath;
    std::string dumpImagePath;
    bool trailingChecksum = false;
    std::optional<std::array<std::uint8_t, 3>> dataStreamHeader;  // --header
    std::optional<std::array<std::uint8_t, 3>> memoryReadHeader;  // --memory-header
    std::optional<std::uint8_t> trailingByte;                     // --trailing-byte
    std::optional<MemoryCut> memoryCut;                           // --memory-cut
    std::vector<FaultRule> faults;
    std::vector<FuelError> fuelErrors;         // --fuel-error, repeatable
    std::optional<IgnitionSchedule> ignition;  // --ignition: key-off and key-on on a schedule
    std::optional<Purge> purge;                // --purge; a normal canister when not given
    std::uint64_t seed = 1;
    std::string statsPath;  // "-": stderr
};

// `args` without the program name, into `options`; a failure says what is
// wrong.
Status parseOptions(std::span<const std::string_view> args, SimOptions& options);

// 6 hexadecimal digits into a reply header's 3 bytes; false for anything else.
bool parseHeaderHex(std::string_view hex, std::array<std::uint8_t, 3>& header);

// 126 hexadecimal digits into 63 bytes; false for anything else.
bool parsePacketHex(std::string_view hex, DataBytes& packet);

// One --fuel-error region, "LOW-HIGHrpm,LOW-HIGHg/s:+P%" (or -P%): figures
// of digits with at most one decimal point, each low end below its high end,
// engine speed up to 10000 rpm, air flow up to 256 g/s, the signed error up
// to 50 %. A failure with the reason for anything else.
Result<FuelError> parseFuelError(std::string_view text);

std::string usageText();

}  // namespace ecm::sim
