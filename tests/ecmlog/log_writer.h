// Data logs for tests and benchmarks, written the way ecmlink writes them:
// the same channel tables, derived values, flag-bit decoding (at the start of
// each pass, so one packet behind) and row texts (log/log_rows.h), with no
// terminal and no clock. Each packet is one pass of the main loop; logged or not.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "channels/channel_table.h"

namespace ecm::ecmlog::testing {

using Packet = std::array<std::uint8_t, 63>;  // data bytes 1-63

class LogWriter {
  public:
    // `definitions` is the content of a definition file; throws std::runtime_error when it is bad.
    explicit LogWriter(std::string_view definitions, bool rawAndFlagColumns = true,
                       std::string_view date = "2026-05-01", std::string_view time = "10:00:00");

    // One good packet at `elapsed` seconds: a row while logging is on.
    void packet(float elapsed, const Packet& bytes);
    void loggingOn() { logging_ = true; }
    void loggingOff();  // the empty line
    std::string text() const { return text_; }
    // The text written so far, handed over: a long log goes to its file in pieces.
    std::string takeText() { return std::exchange(text_, {}); }

  private:
    ChannelTable channels_;
    FlagBitTable flags_;
    bool rawAndFlags_;
    bool logging_ = false;
    std::string text_;
};

// The definition file the project ships (data/ecmdata.csv).
std::string shippedDefinitions();

// 63 different bytes: 37 is odd, so i -> 37 i + seed is one to one mod 256.
Packet distinctPacket(int seed);

// What a packet says of the engine, for logs with a story: the loop (and the
// fuel learning with it), warm-up (the closed-loop temperature bit from 150 F),
// enrichment, fuel cut, trouble codes and corrections that differ by region
// and learn cell. Every other byte is 0.
struct EngineMoment {
    double rpm = 800, airFlow = 6;  // air flow to 1/256 g/s
    double coolantF = 190, throttlePct = 0, mph = 0;
    bool closedLoop = true, powerEnrichment = false, fuelCut = false;
    int fine = 128, coarse = 128, learnCell = 0;
    std::array<std::uint8_t, 5> malfunction{};  // data bytes 3-7
};
Packet enginePacket(const EngineMoment& engine);

}  // namespace ecm::ecmlog::testing
