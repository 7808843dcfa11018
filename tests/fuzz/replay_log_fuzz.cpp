// Any bytes as a log for --replay: the reader accepts it with at least one
// packet or refuses it with a reason, keeps nothing from an earlier read, and
// gives at most one packet or warning per line, each warning naming its line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "replay_log.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using ecm::fuzz::require;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    ecm::sim::ReplayLog log;
    log.packets.resize(3);  // left from an earlier read: must not survive this one
    log.warnings.emplace_back("stale");
    std::string reason;

    const bool read = ecm::sim::parseReplayLog(text, log, reason);
    require(read == !log.packets.empty(), "a log is accepted exactly when it gave packets");
    if (!read) require(!reason.empty(), "a refusal says why");
    std::size_t lines = 1;
    for (const char c : text) lines += c == '\n' ? 1 : 0;
    require(log.packets.size() + log.warnings.size() <= lines,
            "at most one packet or warning per line, nothing kept from before");
    for (const std::string& warning : log.warnings) {
        require(warning.starts_with("line "), "a warning names its line");
    }
    return 0;
}
