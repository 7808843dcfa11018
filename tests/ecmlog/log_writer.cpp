#include "log_writer.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "channels/definition_file.h"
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

void LogWriter::packet(float elapsed, const Packet& bytes) {
    // A pass: the bits of the packet before, then the new packet, then its row.
    decodeFlagBits(channels_, flags_);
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
    for (int i = 1; i <= 63; ++i)
        packet[static_cast<std::size_t>(i - 1)] = static_cast<std::uint8_t>((37 * i + seed) % 256);
    return packet;
}

}  // namespace ecm::ecmlog::testing
