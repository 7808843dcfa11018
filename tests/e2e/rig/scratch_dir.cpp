/*
 * Gives a test its own temporary folder, with a copy of the definition file when there is one, and
 * removes it with the object. Files in it are read back whole, and crlfLines splits such text into
 * lines.
 */
#include "rig/scratch_dir.h"

#include <stdlib.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

#include "rig/programs.h"

namespace ecm::e2e {

ScratchDir::ScratchDir() : ScratchDir(definitionFileSource()) {}

ScratchDir::ScratchDir(const std::filesystem::path& definitionSource)
    : definitionSource_(definitionSource) {
    std::string pattern = "/tmp/ecm-e2e-XXXXXX";
    // mkdtemp writes the chosen name into pattern itself.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    path_ = pattern;
    std::error_code ec;
    // A missing source or failed copy does not throw; it only leaves hasDefinitionFile_ without a
    // true from here.
    if (std::filesystem::is_regular_file(definitionSource, ec)) {
        std::filesystem::copy_file(definitionSource, path_ / "ecmdata.csv", ec);
        hasDefinitionFile_ = !ec;
    }
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    // The error code form keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

bool ScratchDir::exists(std::string_view name) const {
    std::error_code ec;
    return std::filesystem::exists(file(name), ec);
}

std::string ScratchDir::read(std::string_view name) const {
    std::ifstream in(file(name), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// "a\r\n\r\nb" gives "a", "" and "b"; a final CR LF adds no empty line, and a lone LF stays inside
// its line.
std::vector<std::string> crlfLines(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        const auto end = text.find("\r\n");
        if (end == std::string_view::npos) {
            lines.emplace_back(text);
            break;
        }
        lines.emplace_back(text.substr(0, end));
        text.remove_prefix(end + 2);
    }
    return lines;
}

}  // namespace ecm::e2e
