/*
 * Generates a 63-byte packet by formula, as hex to send and as the decimal fields to expect back.
 */
#include "rig/fixed_packet.h"

#include <sstream>

namespace ecm::e2e {

namespace {

int packetByte(int i) {
    // For i = 7 this is 270 % 256 = 14, sent as "0E" and logged as " 14 ".
    return (37 * i + 11) % 256;
}

}  // namespace

std::string fixedPacketHex() {
    constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    for (int i = 1; i <= 63; ++i) {
        hex += kDigits[packetByte(i) / 16];
        hex += kDigits[packetByte(i) % 16];
    }
    return hex;
}

bool rowHoldsFixedPacket(const std::string& row) {
    std::istringstream in(row);
    std::string field;
    std::getline(in, field, ',');  // the elapsed time
    for (int i = 1; i <= 63; ++i) {
        if (!std::getline(in, field, ',')) return false;
        if (field != " " + std::to_string(packetByte(i)) + " ") return false;
    }
    return true;
}

}  // namespace ecm::e2e
