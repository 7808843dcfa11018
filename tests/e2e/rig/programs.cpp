/*
 * Builds the paths, argument vectors and environment settings that start the programs under test.
 * The directories and the emulator come from macros fixed at compile time. ecmlinkOptions joins
 * the pieces into one set of terminal options.
 */
#include "rig/programs.h"

#include <cstdlib>
#include <sstream>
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

std::vector<std::string> emulatorCommand() {
    // Set by the build from CMAKE_CROSSCOMPILING_EMULATOR, a ';'-separated list.
    std::vector<std::string> words;
    std::istringstream list(ECM_E2E_EMULATOR);
    // A value such as "qemu-aarch64;-L;/sysroot" gives three words; empty pieces are skipped.
    for (std::string word; std::getline(list, word, ';');)
        if (!word.empty()) words.push_back(word);
    return words;
}

std::vector<std::string> commandFor(const std::filesystem::path& program,
                                    const std::vector<std::string>& args) {
    // The paths are compared as written, not resolved, so a program in a subfolder or reached by
    // another spelling is started directly.
    if (program.parent_path() == buildDir()) return commandForCopy(program, args);
    std::vector<std::string> command = {program.string()};
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

std::vector<std::string> commandForCopy(const std::filesystem::path& copy,
                                        const std::vector<std::string>& args) {
    std::vector<std::string> command = emulatorCommand();
    command.push_back(copy.string());
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

std::string childAsanOptions() {
    const char* current = std::getenv("ASAN_OPTIONS");
    std::string options = current != nullptr ? current : "";
    if (!options.empty()) options += ':';
    // Put last because the sanitizer lets a later setting override an earlier one:
    // "detect_leaks=1" becomes "detect_leaks=1:detect_leaks=0".
    return options + "detect_leaks=0";
}

TerminalOptions ecmlinkOptions(const ScratchDir& dir, const std::string& port) {
    // /dev/ttyS0 is the kernel console here; a test must never send it a byte.
    if (port.empty() || port == "/dev/ttyS0")
        throw std::invalid_argument("ecmlink needs a pseudo-terminal for ECM_PORT, not '" + port +
                                    "'");
    TerminalOptions options;
    options.argv = commandFor(ecmlinkPath());
    options.env = {{"ECM_PORT", port}, {"ASAN_OPTIONS", childAsanOptions()}};
    // Only the path is kept, and the folder goes when dir is destroyed, so dir must outlive the
    // run.
    options.workDir = dir.path().string();
    return options;
}

}  // namespace ecm::e2e
