// A fresh working folder under /tmp for one test: made with mkdtemp, holding a
// copy of the definition file from the source tree, removed with everything in
// it when the test ends.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ecm::e2e {

class ScratchDir {
  public:
    // Copies `definitionSource` in as "ecmdata.csv" when that file exists.
    explicit ScratchDir(const std::filesystem::path& definitionSource);
    ScratchDir();  // with the definition file of the source tree
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path file(std::string_view name) const { return path_ / name; }
    bool exists(std::string_view name) const;
    // Whole contents, or empty when the file is missing.
    std::string read(std::string_view name) const;
    // Whether the definition file was copied in.
    bool hasDefinitionFile() const { return hasDefinitionFile_; }
    // The source the definition file was (or would have been) copied from.
    const std::filesystem::path& definitionSource() const { return definitionSource_; }

  private:
    std::filesystem::path path_;
    std::filesystem::path definitionSource_;
    bool hasDefinitionFile_ = false;
};

// Lines of a text whose lines end in CR LF. A last line without its CR LF is
// kept; a bare LF does not end a line.
std::vector<std::string> crlfLines(std::string_view text);

}  // namespace ecm::e2e
