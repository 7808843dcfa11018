/*
 * Turns the simulator's counters into text, one figure to a line in a fixed order. The fault total
 * is summed from the per-kind array on each call, so it has no counter of its own to keep in step.
 */
#include "sim_stats.h"

#include <numeric>

namespace ecm::sim {

std::uint64_t totalFaults(const SimStats& stats) {
    // The start value sets the type of the sum: a plain 0 would add up in int.
    return std::accumulate(stats.faults.begin(), stats.faults.end(), std::uint64_t{0});
}

std::string formatStats(const SimStats& stats) {
    std::string text;
    const auto line = [&text](std::string_view name, std::uint64_t value) {
        text.append(name).append("=").append(std::to_string(value)).append("\n");
    };
    line("requests_data_stream", stats.dataStreamRequests);
    line("requests_memory_read", stats.memoryReadRequests);
    line("requests_bad_checksum", stats.badChecksumRequests);
    line("unknown_bytes", stats.unknownBytes);
    line("replies_sent", stats.repliesSent);
    line("faults_injected", totalFaults(stats));
    for (int k = 0; k < kFaultKinds; ++k) {
        std::string name = "fault_" + std::string(faultName(static_cast<FaultKind>(k)));
        // Hyphens become underscores: a fault named a-b is printed as fault_a_b.
        for (char& c : name) {
            if (c == '-') c = '_';
        }
        line(name, stats.faults[static_cast<std::size_t>(k)]);
    }
    line("bytes_received", stats.bytesReceived);
    line("bytes_sent", stats.bytesSent);
    line("echo_bytes_sent", stats.echoBytesSent);
    return text;
}

}  // namespace ecm::sim
