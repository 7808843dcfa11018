#include "rig/programs.h"

#include <cstdlib>
#include <stdexcept>

#include "rig/scratch_dir.h"

namespace ecm::e2e {

std::filesystem::path buildDir() {
    return ECM_E2E_BUILD_DIR;
}
std::filesystem::path sourceDir() {
    return ECM_E2E_SOURCE_DIR;
}
std::filesystem::path ecmlinkPath() {
    return buildDir() / "ecmlink";
}
std::filesystem::path ecmsimPath() {
    return buildDir() / "ecmsim";
}
std::filesystem::path definitionFileSource() {
    return sourceDir() / "data" / "ecmdata.csv";
}

std::string childAsanOptions() {
    const char* current = std::getenv("ASAN_OPTIONS");
    std::string options = current != nullptr ? current : "";
    if (!options.empty()) options += ':';
    return options + "detect_leaks=0";
}

TerminalOptions ecmlinkOptions(const ScratchDir& dir, const std::string& port) {
    // /dev/ttyS0 is the kernel console here; a test must never send it a byte.
    if (port.empty() || port == "/dev/ttyS0")
        throw std::invalid_argument("ecmlink needs a pseudo-terminal for ECM_PORT, not '" + port +
                                    "'");
    TerminalOptions options;
    options.argv = {ecmlinkPath().string()};
    options.env = {{"ECM_PORT", port}, {"ASAN_OPTIONS", childAsanOptions()}};
    options.workDir = dir.path().string();
    return options;
}

}  // namespace ecm::e2e
