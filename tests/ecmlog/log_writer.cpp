/*
 * Builds a log's text in memory, and the packets to put in it. The constructor parses the
 * definitions and writes the preamble and heading; each packet then passes through the same
 * channel and flag tables, so what one packet leaves there reaches the next row. Logging starts
 * off: a caller turns it on before the packets it wants as rows. The packet makers further down
 * keep no state.
 */
#include "log_writer.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "channels/definition_file.h"
#include "channels/derived_coefficients.h"
#include "channels/derived_values.h"
#include "channels/flag_bits.h"
#include "log/log_rows.h"

#ifndef ECMLOG_SOURCE_DIR
#error "ECMLOG_SOURCE_DIR must name the source tree"
#endif

namespace ecm::ecmlog::testing {

LogWriter::LogWriter(std::string_view definitions, bool rawAndFlagColumns, std::string_view date,
                     std::string_view time)
    : rawAndFlags_(rawAndFlagColumns) {
    const Status parsed = parseChannelDefinitions(definitions, "ecmdata.csv", channels_, flags_);
    if (!parsed) throw std::runtime_error(parsed.problem());
    computeDerivedValues(channels_);  // the derived headings are their labels
    text_ = logPreamble(date, time) + logHeadingRow(channels_, flags_, {rawAndFlags_});
}

// Runs with logging off too: the tables still move on, so the first row after loggingOn() has the
// flag bits of an unlogged packet if one came before it.
void LogWriter::packet(float elapsed, const Packet& bytes) {
    // A pass: the bits of the packet before, then the new packet, then its row.
    decodeFlagBits(channels_, flags_);
    // Data byte n goes to index n; slots 0 and 64 stay 0.
    std::array<std::uint8_t, 65> packet{};
    for (std::size_t i = 0; i < bytes.size(); ++i) packet[i + 1] = bytes[i];
    storePacketValues(channels_, packet);
    computeDerivedValues(channels_);
    if (logging_) text_ += logDataRow(channels_, flags_, elapsed, {rawAndFlags_});
}

void LogWriter::loggingOff() {
    logging_ = false;
    text_ += logBreak();
}

std::string shippedDefinitions() {
    const std::string path = std::string(ECMLOG_SOURCE_DIR) + "/data/ecmdata.csv";
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

Packet distinctPacket(int seed) {
    Packet packet{};
    // With seed 0, byte 1 is 37 and byte 7 is 259 % 256 = 3.
    for (int i = 1; i <= 63; ++i)
        packet[static_cast<std::size_t>(i - 1)] = static_cast<std::uint8_t>((37 * i + seed) % 256);
    return packet;
}

namespace {

// Rounds to the nearest whole number, then clamps: 31.6 gives 32, -3 gives 0, and 300 gives 255
// where a bare cast would not hold it.
std::uint8_t byteOf(double value) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

}  // namespace

Packet enginePacket(const EngineMoment& engine) {
    constexpr double kClosedLoopF = 150;  // the coolant the ECM closes the loop from
    Packet packet{};
    const auto put = [&packet](int byte, std::uint8_t value) {
        packet[static_cast<std::size_t>(byte - 1)] = value;
    };
    for (int b = 0; b < 5; ++b) put(3 + b, engine.malfunction[static_cast<std::size_t>(b)]);
    put(8, byteOf((engine.coolantF - kCoolantOffset) / kCoolantFactor));
    put(9, static_cast<std::uint8_t>((engine.closedLoop ? 1 : 0) | (engine.fuelCut ? 8 : 0) |
                                     (engine.powerEnrichment ? 16 : 0)));
    put(10, byteOf(engine.throttlePct * kThrottleDivisor));
    put(11, byteOf(engine.rpm / 25));
    // Floored before byteOf can round: 35.9 mph is sent as 35, not 36.
    put(14, byteOf(std::floor(engine.mph)));
    // The ECM learns in closed loop (no purge here), and says when the coolant lets it close.
    put(21, engine.closedLoop ? 0x40 : 0);
    put(22, engine.coolantF >= kClosedLoopF ? 0x01 : 0);
    put(19, byteOf(engine.fine));
    put(20, byteOf(engine.coarse));
    put(34, 141);  // 14.1 V
    const double whole = std::floor(engine.airFlow);
    put(36, byteOf(whole));
    // The fraction in 256ths: 6.5 g/s gives 6 in byte 36 and 128 here.
    put(37, byteOf(std::floor((engine.airFlow - whole) * 256)));
    put(44, byteOf(engine.learnCell));
    return packet;
}

}  // namespace ecm::ecmlog::testing
