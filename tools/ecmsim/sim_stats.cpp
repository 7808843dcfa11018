/*
 * Turns the simulator's counters into the text of the stats file. formatStats builds one string
 * from top to bottom, taking the fault total from the per-kind counts so the two cannot disagree.
 * The ignition lines come last, and only when there are key-on periods to list.
 */
#include "sim_stats.h"

#include <numeric>

namespace ecm::sim {

std::uint64_t totalFaults(const SimStats& stats) {
    // The 64-bit start value sets the type of the sum; a plain 0 would add up in int.
    return std::accumulate(stats.faults.begin(), stats.faults.end(), std::uint64_t{0});
}

namespace {

// Only with an ignition schedule: the requests the key kept unanswered, and
// the replies of each key-on period as one comma-separated list.
void appendIgnitionStats(std::string& text, const SimStats& stats) {
    text += "requests_key_off=" + std::to_string(stats.keyOffRequests) + "\n";
    text += "key_on_replies=";
    // Counts of 4, 0 and 7 give "4,0,7": a period without replies keeps its place.
    for (std::size_t i = 0; i < stats.keyOnReplies.size(); ++i) {
        if (i > 0) text += ",";
        text += std::to_string(stats.keyOnReplies[i]);
    }
    text += "\n";
}

}  // namespace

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
        // Dashes become underscores to match the other names: a kind called a-b is listed as
        // fault_a_b.
        for (char& c : name) {
            if (c == '-') c = '_';
        }
        line(name, stats.faults[static_cast<std::size_t>(k)]);
    }
    line("bytes_received", stats.bytesReceived);
    line("bytes_sent", stats.bytesSent);
    line("echo_bytes_sent", stats.echoBytesSent);
    if (!stats.keyOnReplies.empty()) appendIgnitionStats(text, stats);
    return text;
}

}  // namespace ecm::sim
