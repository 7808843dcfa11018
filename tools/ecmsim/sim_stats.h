// What the simulator counts: requests by kind, replies, injected faults and
// bytes each way. The text form is one "name=value" line per figure, written
// to the --stats file after each exchange and at exit.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "faults.h"

namespace ecm::sim {

struct SimStats {
    std::uint64_t dataStreamRequests = 0;
    std::uint64_t memoryReadRequests = 0;
    std::uint64_t badChecksumRequests = 0;  // whole requests ignored after their echo
    std::uint64_t unknownBytes = 0;         // bytes that belonged to no request
    std::uint64_t repliesSent = 0;          // replies whose last byte went out (cut ones too)
    std::array<std::uint64_t, kFaultKinds> faults{};  // by FaultKind
    std::uint64_t bytesReceived = 0;
    std::uint64_t bytesSent = 0;  // everything: echo, replies, stray and chatter
    std::uint64_t echoBytesSent = 0;
    // With an ignition schedule: requests that came while the key was off,
    // and the data-stream replies of each key-on period, in order.
    std::uint64_t keyOffRequests = 0;
    std::vector<std::uint64_t> keyOnReplies;  // empty without a schedule
};

std::uint64_t totalFaults(const SimStats& stats);
std::string formatStats(const SimStats& stats);

}  // namespace ecm::sim
