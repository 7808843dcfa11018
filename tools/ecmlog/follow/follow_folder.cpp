/*
 * Picks the latest drive by comparing file names as text, which works because their dates and
 * times have fixed widths, largest unit first.
 */
#include "follow/follow_folder.h"

#include <string_view>

namespace ecm::ecmlog {

namespace {

// "2027-01-04-1932" and more before ".csv": digits where the date and time go.
bool namedAsADrive(std::string_view name) {
    const std::string_view pattern = "0000-00-00-0000";
    // At least 16 + 4 characters, which also keeps name[i] in range below.
    if (name.size() < pattern.size() + 4 || !name.ends_with(".csv")) return false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const bool digit = name[i] >= '0' && name[i] <= '9';
        if (pattern[i] == '0' ? !digit : name[i] != pattern[i]) return false;
    }
    return true;
}

std::string_view baseName(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string newestDrive(const std::vector<std::string>& names) {
    std::string newest;
    for (const std::string& name : names) {
        if (!namedAsADrive(baseName(name))) continue;
        // Folders are left out of the comparison; of equal base names the first stays.
        if (newest.empty() || baseName(name) > baseName(newest)) newest = name;
    }
    return newest;
}

}  // namespace ecm::ecmlog
