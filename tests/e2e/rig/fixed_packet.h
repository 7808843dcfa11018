// One fixed data-stream packet for runs that check every logged row: ecmsim
// sends it with --packet, and a row of the log holds it or is a wrong row.
#pragma once

#include <string>

namespace ecm::e2e {

// The 63 data bytes, all different ((37 i + 11) mod 256), as 126 hex digits.
std::string fixedPacketHex();
// Whether fields 2 to 64 of a data row, the raw bytes, are that packet's.
bool rowHoldsFixedPacket(const std::string& row);

}  // namespace ecm::e2e
