// Where the programs under test live, and how the end-to-end tests start
// ecmlink: in a scratch folder, with ECM_PORT naming a pseudo-terminal.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "rig/terminal.h"

namespace ecm::e2e {

class ScratchDir;

std::filesystem::path buildDir();
std::filesystem::path sourceDir();
std::filesystem::path ecmlinkPath();
std::filesystem::path ecmsimPath();
// data/ecmdata.csv of the source tree.
std::filesystem::path definitionFileSource();

// The emulator a cross build runs its programs with (qemu-aarch64 and its
// options), word by word; empty in a native build.
std::vector<std::string> emulatorCommand();
// The argument vector that starts `program` with `args`. A program of this
// build (one at the top of buildDir()) goes through emulatorCommand(); any
// other program, a test's script say, is started as it is.
std::vector<std::string> commandFor(const std::filesystem::path& program,
                                    const std::vector<std::string>& args = {});
// The same for a copy of one of this build's programs put somewhere else (an
// install into a scratch prefix, say): always through emulatorCommand().
std::vector<std::string> commandForCopy(const std::filesystem::path& copy,
                                        const std::vector<std::string>& args = {});

// ASAN_OPTIONS for a child: the caller's, with leak detection off (ncurses
// keeps memory on purpose); harmless in a build without sanitizers.
std::string childAsanOptions();

// Options that run ecmlink in `dir` with ECM_PORT=`port`. Throws
// std::invalid_argument for an empty port or the machine's console.
TerminalOptions ecmlinkOptions(const ScratchDir& dir, const std::string& port);

}  // namespace ecm::e2e
