#include "platform/linux/shipped_files.h"

#include <unistd.h>

#include <array>
#include <system_error>

#include "ecm_install_dirs.h"

namespace ecm::posix {

std::filesystem::path runningProgramFile() {
    std::array<char, 4096> target{};
    const ssize_t length = readlink("/proc/self/exe", target.data(), target.size());
    // Failure (no /proc) or a path too long to be sure of: no location to go by.
    if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return {};
    return std::filesystem::path(std::string(target.data(), static_cast<std::size_t>(length)));
}

std::filesystem::path shippedFileFor(const std::filesystem::path& program, std::string_view name) {
    if (program.empty()) return {};
    const std::filesystem::path folder = program.parent_path();
    const std::filesystem::path candidates[] = {
        folder / kShippedDataFromBin / name,  // an install: PREFIX/bin -> PREFIX/share/ecmlink
        folder / ".." / "data" / name,        // a build folder at the top of the source tree
    };
    for (const std::filesystem::path& candidate : candidates) {
        // Normalised first, so the path shown is the plain one and ".." never
        // depends on the folder before it being there.
        std::filesystem::path plain = candidate.lexically_normal();  // not const: returned by move
        std::error_code error;
        if (std::filesystem::is_regular_file(plain, error)) return plain;
    }
    return {};
}

}  // namespace ecm::posix
