#include "log_writer.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "channels/definition_file.h"
#include "channels/derived_values.h"
#include "channels/flag_bits.h"
#include "log/log_rows.h"
#include "screen/number_text.h"

#ifndef ECMLOG_SOURCE_DIR
#error "ECMLOG_SOURCE_DIR must name the source tree"
#endif

namespace ecm::ecmlog::testing {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

std::string derivedHeading(const Channel& channel) {
    const auto first = channel.displayLabel.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : channel.displayLabel.substr(first);
}

}  // namespace

LogWriter::LogWriter(std::string_view definitions, bool rawAndFlagColumns, std::string_view date,
                     std::string_view time)
    : rawAndFlags_(rawAndFlagColumns) {
    const DefinitionError error =
        parseChannelDefinitions(definitions, "ecmdata.csv", channels_, flags_);
    if (error.failed) throw std::runtime_error(error.message);
    text_ = "Date:" + std::string(date) + " Time:" + std::string(time) + std::string(kLineEnd);
    text_ += "Elapsed(s),";
    if (rawAndFlags_) {
        for (int n = 1; n <= kRawChannels; ++n) text_ += channels_[n].logHeading + ",";
        for (int i = 1; i <= kFlagBytes; ++i)
            for (int k = 1; k <= 8; ++k) text_ += flags_[i].bitName[k] + ",";
    }
    computeDerivedValues(channels_);
    for (int n = kFirstDerived; n <= kLastDerived; ++n) {
        text_ += derivedHeading(channels_[n]);
        text_ += n < kLastDerived ? "," : kLineEnd;
    }
}

void LogWriter::packet(float elapsed, const Packet& bytes) {
    // A pass: the bits of the packet before, then the new packet, then its row.
    decodeFlagBits(channels_, flags_);
    std::array<std::uint8_t, 65> packet{};
    for (std::size_t i = 0; i < bytes.size(); ++i) packet[i + 1] = bytes[i];
    storePacketValues(channels_, packet);
    computeDerivedValues(channels_);
    if (!logging_) return;
    std::string row = elapsedText(elapsed) + ",";
    if (rawAndFlags_) {
        for (int n = 1; n <= kRawChannels; ++n)
            row += numberItem(channels_[n].value, Precision::Double) + ",";
        for (int i = 1; i <= kFlagBytes; ++i)
            for (int k = 1; k <= 8; ++k)
                row += numberItem(flags_[i].bitValue[k], Precision::Single) + ",";
    }
    for (int n = kFirstDerived; n <= kLastDerived; ++n) {
        row += logValueText(channels_[n].value);
        row += n < kLastDerived ? "," : kLineEnd;
    }
    text_ += row;
}

void LogWriter::loggingOff() {
    logging_ = false;
    text_ += kLineEnd;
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
