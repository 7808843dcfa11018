// Any bytes as a log for --replay: the reader accepts it with at least one
// packet or refuses it with a reason, and gives at most one packet or warning
// per line, each warning naming its line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "replay_log.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using ecm::fuzz::require;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const ecm::Result<ecm::sim::ReplayLog> read = ecm::sim::parseReplayLog(text);
    if (!read) {
        require(!read.problem().empty(), "a refusal says why");
        return 0;
    }
    require(!read->packets.empty(), "a log is accepted only when it gave packets");
    std::size_t lines = 1;
    for (const char c : text) lines += c == '\n' ? 1 : 0;
    require(read->packets.size() + read->warnings.size() <= lines,
            "at most one packet or warning per line");
    for (const std::string& warning : read->warnings) {
        require(warning.starts_with("line "), "a warning names its line");
    }
    return 0;
}
